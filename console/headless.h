// Command scripts without a window, for test rigs and CI. The script runs on the session,
// with no window and no widget (a core application is enough), on the channel, mode and
// terminal of the settings file, opened with the calls the window's "/DEFCOM" start makes;
// what the window would show goes to two streams instead. In monitor mode the rows go by
// SendMsg to the terminal of the settings file.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace console {

// Reply-log lines and the texts of viewed files go to `out` as they come, one line each
// with control characters shown as escapes (\x1b), messages to `err`. The script is a
// regular file, or a pipe handed over as standard input or "/dev/fd/N", read as rows
// arrive. With a log path, every command, reply, message and failure is captured there one
// line each, as the window's capture file has them ("-": to `err`). Exit code: 0 when every
// row succeeded, 2 when a row failed or an interrupt (SIGINT) stopped the script after the
// row in progress, 1 when the script, the log or the link library cannot be used. The
// settings file is read, never written. Needs a core application object; shows no window.
// The names are bytes as the command line gave them, never decoded on their way to the
// file system.
int runScriptHeadless(const QByteArray &scriptName, std::FILE *out, std::FILE *err, const QByteArray &logName = {});
int runScriptHeadless(const QString &scriptPath, std::FILE *out, std::FILE *err, const QString &logPath = {});

} // namespace console
