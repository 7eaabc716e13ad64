// Command scripts: each row goes through the main window's own buttons, as the operator
// would press them; only the viewing of files calls the link library here.
#include "console/automation/scriptrunner.h"
#include "console/linecalls.h"
#include "console/mainform.h"
#include "console/pickers.h"
#include "console/settings.h"
#include "console/viewform.h"

#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QFile>
#include <QFileInfo>

namespace console {

namespace {

constexpr int32_t kViewLength = 2048;

const QString kScriptFilter =
    QStringLiteral("OPX file (*.opx)|*.opx,Text file (*.txt)|*.txt,All files (*.*)|*.*");

bool succeeds(const QLabel *label) { return automation::labelSucceeds(toLibraryText(label->text()).toStdString()); }

automation::PcTime pcTime() {
    const QDateTime now = platform::pcClock();
    const QDate d = now.date();
    const QTime t = now.time();
    return {std::chrono::year{d.year()} / d.month() / d.day(), t.hour(), t.minute(), t.second()};
}

// A row as the file holds it: without its line end (LF, or CR LF from a PC editor).
QString rowText(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return fromLibraryText(std::string_view(line.constData(), static_cast<size_t>(line.size())));
}

// The rows of a script, counted as the run counts them (a last line without its end counts).
int rowCount(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int rows = 0;
    for (; !file.atEnd(); ++rows)
        file.readLine();
    return rows;
}

// The run's rows in the progress window, from the first row to the script's end.
class ScriptProgress {
public:
    ScriptProgress(LineCalls &calls, const QString &path, int rows) : calls_(calls) {
        calls_.beginScript(QFileInfo(path).fileName(), rows);
    }
    ~ScriptProgress() { calls_.endScript(); }
    ScriptProgress(const ScriptProgress &) = delete;
    ScriptProgress &operator=(const ScriptProgress &) = delete;
    void row(int n) { calls_.scriptRow(n); }
    bool stopped() const { return calls_.stopRequested(); }

private:
    LineCalls &calls_;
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
    state_.PickedName.clear();
    PickPcFile(state_, QStringLiteral("LOPX"), QStringLiteral("LoadOPX Dialog"), kScriptFilter);
    if (state_.PickedFolder.isEmpty() || state_.PickedName.isEmpty())
        return;
    const QString folder = state_.PickedFolder;
    runScript(folder + (folder.endsWith('/') ? QString() : QStringLiteral("/")) + state_.PickedName);
}

ScriptRun MainForm::runScript(const QString &path) {
    ScriptRun run;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        run.unreadable = file.errorString();
        const QString message = QStringLiteral("Cannot read the script %1: %2").arg(path, run.unreadable);
        if (scriptSinks.failure)
            scriptSinks.failure(message);
        else
            platform::ui().message(message, QString(), platform::MessageIcon::Exclamation,
                                   platform::MessageButtons::Ok, this);
        return run;
    }
    ScriptProgress progress(*calls, path, rowCount(path));
    // Read as a stream, one row at a time; every line counts, comments and blank ones too.
    for (int row = 1; !file.atEnd(); ++row) {
        progress.row(row);
        if (Elaborate(rowText(file.readLine()))) {
            if (!progress.stopped())
                continue;
            run.stoppedRow = row;
            tellScriptStop(QStringLiteral("Script stopped at row %1").arg(row));
            break;
        }
        run.failedRow = row;
        const QString message = QStringLiteral("Error on executing script: [row: %1 ]").arg(row);
        if (scriptSinks.failure)
            scriptSinks.failure(message);
        else
            platform::ui().message(message, QString(), platform::MessageIcon::None, platform::MessageButtons::Ok,
                                   this);
        break;
    }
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
        return succeeds(ui->lblListFiles);
    case RowKind::Send:
        return TRunCmd(text);
    case RowKind::ExecuteAll:
        return ExecuteAll(word);
    case RowKind::ExecuteOne: {
        state_.ViewFileName = text;
        if (plan.outcomeFromSendLabel)
            state_.ViewBuffer.fill(' ', kViewLength);
        const bool done = ExecuteOne(word, text);
        return plan.outcomeFromSendLabel ? sendLabelSucceeds() : done;
    }
    case RowKind::SendLabelOnly:
        return sendLabelSucceeds();
    case RowKind::Fail:
        break;
    }
    return false;
}

bool MainForm::TRunCmd(const QString &sImp) {
    ui->cmbSend->setEditText(sImp);
    if (!ui->cmdSend->isHidden())
        cmdSendClick();
    else
        cmdSendMsgClick(); // monitor mode: the code goes to lblPollTermret, lblSend stays
    return sendLabelSucceeds();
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
        cmdDeleFileClick();
        return succeeds(ui->lblDeleFile);
    }
    return TRunCmd(sCmd + ' ' + param);
}

bool MainForm::ExecuteAll(const QString &sCmd) {
    QStringList names; // the list as it stands when the row starts
    for (int i = 0; i < ui->lstListFiles->count(); ++i)
        names << ui->lstListFiles->item(i)->text().left(8);
    bool result = false;
    for (const QString &name : names) {
        state_.ViewFileName = name;
        if (sCmd == QLatin1String("TYPE")) {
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
    std::string buffer = linklibs::makeBuffer(kViewLength, ' ');
    int32_t result;
    {
        platform::BusyCursor busy;
        result = linklibs::Dorvc::instance().ViewFile(toLibraryText(name).constData(), buffer.data(), kViewLength);
    }
    const std::string_view text = linklibs::bufferText(buffer);
    state_.ViewBuffer = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    return result;
}

void MainForm::showViewed() {
    if (scriptSinks.view) {
        scriptSinks.view(state_.ViewFileName, state_.ViewBuffer);
        return;
    }
    ViewForm viewer(state_.ViewFileName, state_.ViewBuffer, this);
    platform::ui().runModal(viewer);
}

} // namespace console
