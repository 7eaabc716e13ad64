// Command scripts: each row goes through the main window's own buttons, as the operator
// would press them; only the viewing of files calls the link library here.
#include "console/automation/scriptrunner.h"
#include "console/mainform.h"
#include "console/pickers.h"
#include "console/settings.h"
#include "console/viewform.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QFile>

namespace console {

namespace {

constexpr int32_t kViewLength = 2048;
constexpr int32_t kDelivered = 0; // SendMsg: any other result is no delivery

const QString kScriptFilter =
    QStringLiteral("OPX file (*.opx)|*.opx,Text file (*.txt)|*.txt,All files (*.*)|*.*");

bool succeeds(const QLabel *label) { return automation::labelSucceeds(toLibraryText(label->text()).toStdString()); }

// A result label that its handler cleared before the call: empty means no call was made,
// which is no success.
bool callSucceeded(const QLabel *label) { return !label->text().isEmpty() && succeeds(label); }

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

} // namespace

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
    Activity activity(*this, "Script", path, file.size());
    // Read as a stream, one row at a time; every line counts, comments and blank ones too.
    for (int row = 1; !file.atEnd(); ++row) {
        if (Elaborate(rowText(file.readLine())))
            continue;
        run.failedRow = row;
        const QString message = QStringLiteral("Error on executing script: [row: %1 ]").arg(row);
        if (scriptSinks.failure)
            scriptSinks.failure(message);
        else
            platform::ui().message(message, QString(), platform::MessageIcon::None, platform::MessageButtons::Ok,
                                   this);
        break;
    }
    activity.finishWith(run.failedRow ? "failed at row " + std::to_string(run.failedRow) : std::string("every row ran"));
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
    ui->cmbSend->setEditText(sImp);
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
    const QByteArray bytes = toLibraryText(command);
    std::string message(bytes.constData(), static_cast<size_t>(bytes.size()));
    message.push_back('\0'); // the library may rewrite the text in place, never past its zero
    ui->lblSend->clear();
    int32_t result;
    {
        platform::BusyCursor busy;
        result = linklibs::Vel58c::instance().SendMsg(address, message.data());
    }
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
    ViewForm viewer(state_.ViewFileName, state_.ViewBuffer, fillsViewBuffer(state_.ViewBuffer.size(), kViewLength),
                    this);
    platform::ui().runModal(viewer);
}

} // namespace console
