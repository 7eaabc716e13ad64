// A command script's run on the session: its rows read as a stream, each interpreted and
// carried out by a host, the run's start and end in the record. The main window's host
// presses its own buttons (as the operator would); a run without a window carries the rows
// out with the session's calls.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

namespace automation {
struct PcTime;
}
namespace common {
struct Input;
}

namespace session {

class Session;

// What a row needs done.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // The PC's clock, for the rows that send it.
    virtual automation::PcTime now() = 0;
    // A "DIR" row: the list of the terminal's files; true when it succeeded.
    virtual bool listFiles() = 0;
    // The files the list holds as the row starts, each name as the list shows it (8 characters).
    virtual QStringList listedFiles() = 0;
    // TRunCmd: one command out (by SendMsg in monitor mode); true when that call succeeded.
    virtual bool sendCommand(const QString &command) = 0;
    // ViewFile of a terminal file into a fresh buffer and its showing; ViewFile's result.
    virtual int32_t viewFile(const QString &name) = 0;
    // A row that names one file starts with a blank view buffer.
    virtual void blankViewBuffer() {}
    // Each file a row works on, as it comes to it (the window keeps it as the viewed file's name).
    virtual void fileNamed(const QString &) {}
    // DeleFile, without asking; true when it succeeded.
    virtual bool deleteFile(const QString &name) = 0;
    // The last send's outcome, as its label tells it.
    virtual bool lastSendSucceeded() = 0;

    // The run's progress: its start (row count 0 for a stream), each row, its end (before
    // the run's last message), and the operator's wish to stop after the row in progress.
    virtual void scriptStarts(const QString &name, int rows) = 0;
    virtual void rowStarts(int row) = 0;
    virtual void scriptEnds() = 0;
    virtual bool stopRequested() = 0;
    // The run's last word: "Script stopped at row 3", "Error on executing script: [row: 5 ]"
    // or the reason the script cannot be read.
    enum class Word { Stopped, Failed, Unreadable };
    virtual void tell(Word kind, const QString &message) = 0;
};

// How a run ended: `failedRow` 0 when every row succeeded; `unreadable` holds the reason
// when the file could not be read.
struct ScriptOutcome {
    int failedRow = 0;
    int stoppedRow = 0; // the last row run when the operator stopped the script
    QString unreadable;
};

// Runs the rows until the first failure. A regular file, or a stream (a pipe) read as its
// rows arrive; `shownName` names it in the messages and the record.
ScriptOutcome runScript(Session &session, common::Input script, const QString &shownName, ScriptHost &host);

// One row, as Elaborate interprets it; its parts ExecuteAll and ExecuteOne.
bool elaborate(const QString &row, ScriptHost &host);
bool executeAll(const QString &word, ScriptHost &host);
bool executeOne(const QString &word, const QString &param, ScriptHost &host);

// Why an opened script cannot be run ("is larger than 16777216 bytes", the opening's own
// error); empty when it can.
std::string scriptRefusal(const common::Input &script);

// The rows of a script by the run's own reading rule, without moving its reading place;
// 0 for a stream.
int countScriptRows(const common::Input &script);

} // namespace session
