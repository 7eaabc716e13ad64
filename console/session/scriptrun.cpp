#include "session/scriptrun.h"

#include "session/session.h"

#include "common/safefile.h"
#include "automation/scriptrunner.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace session {

namespace {

QString latin1(const std::string &text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// The one loop that reads a script's rows: `read` gives the next bytes (0 at the end, -1 on
// an error), `row` takes each row as its line end arrives and says whether to go on.
// False with errno set when a read failed.
bool readRows(const std::function<ssize_t(char *, size_t)> &read,
              const std::function<bool(const automation::ScriptRow &)> &row, bool &tooLarge, bool bounded) {
    automation::ScriptRowReader reader;
    std::vector<automation::ScriptRow> rows;
    size_t total = 0;
    char buffer[65536];
    tooLarge = false;
    for (bool atEnd = false; !atEnd;) {
        const ssize_t n = read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        atEnd = n == 0;
        total += static_cast<size_t>(n);
        if (bounded && total > automation::kMaxScriptSize) {
            tooLarge = true; // it grew while read
            return true;
        }
        if (atEnd)
            reader.finish(rows);
        else
            reader.feed(std::string_view(buffer, static_cast<size_t>(n)), rows);
        for (const automation::ScriptRow &r : rows)
            if (!row(r))
                return true;
        rows.clear();
    }
    return true;
}

std::string tooLargeText() { return "is larger than " + std::to_string(automation::kMaxScriptSize) + " bytes"; }

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::string scriptRefusal(const common::Input &script) {
    if (!script)
        return script.error;
    if (script.kind == common::InputKind::Regular && script.size > automation::kMaxScriptSize)
        return tooLargeText();
    return {};
}

int countScriptRows(const common::Input &script) {
    if (script.kind != common::InputKind::Regular)
        return 0;
    off_t at = 0;
    int count = 0;
    bool tooLarge = false;
    const bool read = readRows(
        [&](char *buffer, size_t size) {
            const ssize_t n = pread(script.fd.get(), buffer, size, at);
            if (n > 0)
                at += n;
            return n;
        },
        [&](const automation::ScriptRow &) {
            ++count;
            return true;
        },
        tooLarge, true);
    return read && !tooLarge ? count : 0;
}

bool elaborate(const QString &row, ScriptHost &host) {
    using automation::RowKind;
    const automation::RowPlan plan = automation::planRow(row.toLatin1().toStdString(), host.now());
    const QString word = latin1(plan.word);
    const QString text = latin1(plan.text);
    switch (plan.kind) {
    case RowKind::Done:
        return true;
    case RowKind::ListFiles:
        return host.listFiles();
    case RowKind::Send:
        return host.sendCommand(text);
    case RowKind::ExecuteAll:
        return executeAll(word, host);
    case RowKind::ExecuteOne:
        host.fileNamed(text);
        if (plan.blankViewBuffer)
            host.blankViewBuffer();
        return executeOne(word, text, host);
    case RowKind::SendLabelOnly:
        return host.lastSendSucceeded();
    case RowKind::Fail:
        break;
    }
    return false;
}

bool executeOne(const QString &word, const QString &param, ScriptHost &host) {
    if (word == QLatin1String("TYPE"))
        return static_cast<int16_t>(host.viewFile(param)) >= 0;
    if (word == QLatin1String("DEL"))
        return host.deleteFile(param);
    return host.sendCommand(word + ' ' + param);
}

bool executeAll(const QString &word, ScriptHost &host) {
    const QStringList names = host.listedFiles(); // the list as it stands when the row starts
    bool result = false;
    for (const QString &name : names) {
        host.fileNamed(name);
        if (word == QLatin1String("TYPE")) {
            if (static_cast<int16_t>(host.viewFile(name)) < 0)
                return result;
            result = true;
        } else {
            result = host.sendCommand(word + ' ' + name); // the last file decides
        }
    }
    return result;
}

ScriptOutcome runScript(Session &session, common::Input script, const QString &shownName, ScriptHost &host) {
    ScriptOutcome run;
    auto unreadable = [&](const std::string &why) {
        run.unreadable = QString::fromLocal8Bit(why.c_str());
        host.tell(ScriptHost::Word::Unreadable,
                  QStringLiteral("Cannot read the script %1: %2").arg(shownName, run.unreadable));
        return run;
    };
    const bool bounded = script.kind == common::InputKind::Regular;
    if (const std::string refused = scriptRefusal(script); !refused.empty())
        return unreadable(refused);

    // "Script start /home/op/rig.opx 13 bytes", and its end with the outcome and the time.
    std::string named = "Script ";
    const std::string what = QFile::encodeName(shownName).toStdString();
    const std::string size = bounded ? " " + std::to_string(script.size) + " bytes" : std::string();
    session.recordActivity(named + "start " + what + size);
    const double startedAt = steadySeconds();
    bool ended = false;
    auto end = [&](const std::string &outcome) {
        char took[48];
        std::snprintf(took, sizeof took, " in %.3f s", steadySeconds() - startedAt);
        session.recordActivity(named + "end " + what + size + ' ' + outcome + took);
        ended = true;
    };

    host.scriptStarts(shownName.mid(shownName.lastIndexOf('/') + 1), countScriptRows(script));
    int row = 0;
    QString last;
    ScriptHost::Word lastKind = ScriptHost::Word::Failed;
    bool tooLarge = false;
    const int fd = script.fd.get();
    const bool read = readRows([fd](char *buffer, size_t size) { return common::readSome(fd, buffer, size); },
                               [&](const automation::ScriptRow &r) {
                                   host.rowStarts(++row);
                                   if (r.problem.empty() && elaborate(latin1(r.text), host)) {
                                       if (!host.stopRequested())
                                           return true;
                                       run.stoppedRow = row;
                                       end("stopped at row " + std::to_string(row));
                                       lastKind = ScriptHost::Word::Stopped;
                                       last = QStringLiteral("Script stopped at row %1").arg(row);
                                       return false;
                                   }
                                   run.failedRow = row;
                                   last = QStringLiteral("Error on executing script: [row: %1 ]").arg(row);
                                   if (!r.problem.empty())
                                       last += QStringLiteral(": ") + QString::fromLatin1(r.problem.c_str());
                                   end("failed at row " + std::to_string(row));
                                   return false;
                               },
                               tooLarge, bounded);
    const int readError = errno;
    if (!read || tooLarge) {
        host.scriptEnds();
        if (!ended)
            end("stopped");
        return unreadable(tooLarge ? tooLargeText() : std::strerror(readError));
    }
    if (!ended)
        end("every row ran");
    // The progress window goes before the run's last message comes.
    host.scriptEnds();
    if (!last.isEmpty())
        host.tell(lastKind, last);
    return run;
}

} // namespace session
