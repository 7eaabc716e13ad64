// Command scripts without a window, for test rigs and CI. The main window runs the script
// unseen, on the channel, mode and terminal of the settings file (opened as "/DEFCOM"
// opens it); what it would show goes to two streams instead.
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
// settings file is read, never written. Needs an application object; shows no window.
// The names are bytes as the command line gave them, never decoded on their way to the
// file system.
int runScriptHeadless(const QByteArray &scriptName, std::FILE *out, std::FILE *err, const QByteArray &logName = {});
int runScriptHeadless(const QString &scriptPath, std::FILE *out, std::FILE *err, const QString &logPath = {});

} // namespace console
