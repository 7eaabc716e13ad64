// Command scripts: each row goes through the main window's own buttons, as the operator
// would press them; only the viewing of files, and in monitor mode the sending of commands,
// call the link libraries here.
#include "console/automation/scriptrunner.h"
#include "console/linecalls.h"
#include "console/mainform.h"
#include "console/pickers.h"
#include "console/settings.h"
#include "console/viewform.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace console {

namespace {

constexpr int32_t kViewLength = 2048;
constexpr int32_t kDelivered = 0; // SendMsg: any other result is no delivery

const QString kScriptFilter =
    QStringLiteral("OPX file (*.opx)|*.opx,Text file (*.txt)|*.txt,All files (*.*)|*.*");

// Outcomes are read back from the label a button handler has filled, because those handlers return
// nothing.
bool succeeds(const QLabel *label) { return automation::labelSucceeds(toLibraryText(label->text()).toStdString()); }

// A result label that its handler cleared before the call: empty means no call was made,
// which is no success.
bool callSucceeded(const QLabel *label) { return !label->text().isEmpty() && succeeds(label); }

// The clock is read once and then split, so date and time belong to the same moment even at
// midnight.
automation::PcTime pcTime() {
    const QDateTime now = platform::pcClock();
    const QDate d = now.date();
    const QTime t = now.time();
    return {std::chrono::year{d.year()} / d.month() / d.day(), t.hour(), t.minute(), t.second()};
}

// The rows of a script file, counted by the reader's rule (LF, CR LF and a lone CR each end
// a row; a last row without its end counts) without moving the run's reading place, and
// without building the rows: a large script starts at once. 0 for a stream, whose rows are
// known only as they come.
int rowCount(const common::Input &script) {
    if (script.kind != common::InputKind::Regular)
        return 0;
    // Counted by the reader that runs the rows, so the count follows its line-end rules.
    automation::ScriptRowReader reader;
    std::vector<automation::ScriptRow> rows;
    int count = 0;
    char buffer[65536];
    for (off_t at = 0; at <= static_cast<off_t>(automation::kMaxScriptSize);) {
        const ssize_t n = pread(script.fd.get(), buffer, sizeof buffer, at);
        if (n < 0)
            return 0;
        if (n == 0)
            reader.finish(rows);
        else
            reader.feed(std::string_view(buffer, static_cast<size_t>(n)), rows);
        count += static_cast<int>(rows.size());
        rows.clear();
        if (n == 0)
            return count;
        at += n;
    }
    return 0;
}

// The run's rows in the progress window, from the first row to the script's end.
class ScriptProgress {
public:
    ScriptProgress(LineCalls &calls, const QString &name, int rows) : calls_(calls) {
        calls_.beginScript(name, rows);
    }
    ~ScriptProgress() { finish(); }
    // The progress window goes before the run's last message comes.
    void finish() {
        if (!finished_)
            calls_.endScript();
        finished_ = true;
    }
    ScriptProgress(const ScriptProgress &) = delete;
    ScriptProgress &operator=(const ScriptProgress &) = delete;
    void row(int n) { calls_.scriptRow(n); }
    bool stopped() const { return calls_.stopRequested(); }

private:
    LineCalls &calls_;
    bool finished_ = false;
};

} // namespace

void MainForm::tellScriptStop(const QString &message) {
    if (scriptSinks.failure)
        scriptSinks.failure(message);
    else
        platform::ui().message(message, QString(), platform::MessageIcon::Information, platform::MessageButtons::Ok,
                               this);
}

bool MainForm::sendLabelSucceeds() const { return succeeds(ui->lblSend); }

void MainForm::ExecScript() {
    // Cleared before the picker opens, so that a name left from an earlier pick cannot start a
    // script when this dialog is cancelled.
    state_.PickedName.clear();
    PickPcFile(state_, QStringLiteral("LOPX"), QStringLiteral("LoadOPX Dialog"), kScriptFilter);
    if (state_.PickedFolder.isEmpty() || state_.PickedName.isEmpty())
        return;
    const QString folder = state_.PickedFolder;
    runScript(folder + (folder.endsWith('/') ? QString() : QStringLiteral("/")) + state_.PickedName);
}

ScriptRun MainForm::runScript(const QString &path) {
    return runScript(common::openInput(QFile::encodeName(path).toStdString(), headless), path);
}

ScriptRun MainForm::runScript(common::Input script, const QString &shownName) {
    ScriptRun run;
    auto report = [this](const QString &message) {
        if (scriptSinks.failure)
            scriptSinks.failure(message);
        else
            platform::ui().message(message, QString(), platform::MessageIcon::Exclamation,
                                   platform::MessageButtons::Ok, this);
    };
    auto unreadable = [&](const std::string &why) {
        run.unreadable = QString::fromLocal8Bit(why.c_str());
        report(QStringLiteral("Cannot read the script %1: %2").arg(shownName, run.unreadable));
        return run;
    };
    const bool bounded = script.kind == common::InputKind::Regular;
    const std::string tooLarge = "is larger than " + std::to_string(automation::kMaxScriptSize) + " bytes";
    if (!script)
        return unreadable(script.error);
    if (bounded && script.size > automation::kMaxScriptSize)
        return unreadable(tooLarge);
    Activity activity(*this, "Script", shownName, bounded ? static_cast<int64_t>(script.size) : -1);
    ScriptProgress progress(*calls, shownName.mid(shownName.lastIndexOf('/') + 1), rowCount(script));
    // Read as a stream: each row runs as soon as its line end arrives, and every line
    // counts, comments and blank ones too.
    automation::ScriptRowReader reader;
    std::vector<automation::ScriptRow> rows;
    size_t total = 0;
    int row = 0;
    char buffer[8192];
    for (bool atEnd = false; !atEnd;) {
        const ssize_t n = common::readSome(script.fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return unreadable(std::strerror(errno));
        atEnd = n == 0;
        total += static_cast<size_t>(n);
        if (bounded && total > automation::kMaxScriptSize)
            return unreadable(tooLarge); // it grew while read
        if (atEnd)
            reader.finish(rows);
        else
            reader.feed(std::string_view(buffer, static_cast<size_t>(n)), rows);
        for (const automation::ScriptRow &r : rows) {
            progress.row(++row);
            if (r.problem.empty() && Elaborate(fromLibraryText(r.text))) {
                if (!progress.stopped())
                    continue;
                run.stoppedRow = row;
                activity.finishWith("stopped at row " + std::to_string(row));
                progress.finish();
                tellScriptStop(QStringLiteral("Script stopped at row %1").arg(row));
                return run;
            }
            run.failedRow = row;
            QString message = QStringLiteral("Error on executing script: [row: %1 ]").arg(row);
            if (!r.problem.empty())
                message += QStringLiteral(": ") + QString::fromLatin1(r.problem.c_str());
            activity.finishWith("failed at row " + std::to_string(row));
            progress.finish();
            if (scriptSinks.failure)
                scriptSinks.failure(message);
            else
                platform::ui().message(message, QString(), platform::MessageIcon::None, platform::MessageButtons::Ok,
                                       this);
            return run;
        }
        rows.clear();
    }
    activity.finishWith("every row ran");
    return run;
}

bool MainForm::Elaborate(const QString &sCmdExec) {
    using automation::RowKind;
    const automation::RowPlan plan = automation::planRow(toLibraryText(sCmdExec).toStdString(), pcTime());
    const QString word = fromLibraryText(plan.word);
    const QString text = fromLibraryText(plan.text);
    switch (plan.kind) {
    case RowKind::Done:
        return true;
    case RowKind::ListFiles:
        cmdListFilesClick();
        return callSucceeded(ui->lblListFiles);
    case RowKind::Send:
        return TRunCmd(text);
    case RowKind::ExecuteAll:
        return ExecuteAll(word);
    case RowKind::ExecuteOne: {
        state_.ViewFileName = text;
        if (plan.blankViewBuffer)
            state_.ViewBuffer.fill(' ', kViewLength);
        return ExecuteOne(word, text);
    }
    case RowKind::SendLabelOnly:
        return sendLabelSucceeds();
    case RowKind::Fail:
        break;
    }
    return false;
}

bool MainForm::TRunCmd(const QString &sImp) {
    setCommandText(sImp);
    if (!ui->cmVel58->isHidden())
        return sendToSelectedTerminal(sImp) == kDelivered;
    // Also with AutoGetResp ticked: SendCommand waits for its own reply, which the automatic
    // GetResponse never takes. The label is cleared first, so what is read is this call's.
    ui->lblSend->clear();
    cmdSendClick();
    return callSucceeded(ui->lblSend);
}

// Monitor mode: the poller library's SendMsg to the terminal of the address box, the one the
// operator selected (the panel's own address box is hidden then).
int32_t MainForm::sendToSelectedTerminal(const QString &command) {
    const int32_t address = common::readWholeNumber(toLibraryText(ui->txtSetTerm->text()).toStdString());
    if (!IsInHistory(command))
        insertIntoHistory(command);
    ui->lblSend->clear();
    const int32_t result = sendMsg(address, command);
    ui->lblSend->setText(QString::number(result));
    return result;
}

bool MainForm::ExecuteOne(const QString &sCmd, const QString &param) {
    if (sCmd == QLatin1String("TYPE")) {
        if (static_cast<int16_t>(viewIntoBuffer(state_.ViewFileName)) < 0)
            return false;
        showViewed();
        return true;
    }
    if (sCmd == QLatin1String("DEL")) {
        ui->lblDeleName->setText(param);
        ui->lblDeleFile->clear();
        deleteTerminalFile(false);
        return callSucceeded(ui->lblDeleFile);
    }
    return TRunCmd(sCmd + ' ' + param);
}

// Applies one command to each listed file, taking the first eight characters of an entry as its
// name. An empty list gives false.
bool MainForm::ExecuteAll(const QString &sCmd) {
    QStringList names; // the list as it stands when the row starts
    for (int i = 0; i < ui->lstListFiles->count(); ++i)
        names << ui->lstListFiles->item(i)->text().left(8);
    bool result = false;
    for (const QString &name : names) {
        state_.ViewFileName = name;
        if (sCmd == QLatin1String("TYPE")) {
            // A failed view ends the loop with the result so far: false at the first file, true if
            // an earlier one was shown.
            if (static_cast<int16_t>(viewIntoBuffer(name)) < 0)
                return result;
            showViewed();
            result = true;
        } else {
            result = TRunCmd(sCmd + ' ' + name); // the last file decides
        }
    }
    return result;
}

// ViewFile into a fresh buffer of 2048 blanks; the file's text becomes ViewBuffer.
int32_t MainForm::viewIntoBuffer(const QString &name) {
    session::CallResult r;
    {
        platform::BusyCursor busy;
        r = session_->viewFile(libraryBytes(name), kViewLength);
    }
    state_.ViewBuffer = QByteArray(r.reply.data(), static_cast<qsizetype>(r.reply.size()));
    return r.result;
}

void MainForm::showViewed() {
    if (scriptSinks.view) {
        scriptSinks.view(state_.ViewFileName, state_.ViewBuffer);
        return;
    }
    ViewForm viewer(state_.ViewFileName, state_.ViewBuffer, fillsViewBuffer(state_.ViewBuffer.size(), kViewLength),
                    this);
    platform::ui().runModal(viewer);
}

} // namespace console
