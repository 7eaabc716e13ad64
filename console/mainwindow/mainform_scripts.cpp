// Command scripts: each row goes through the main window's own buttons, as the operator
// would press them; only the viewing of files, and in monitor mode the sending of commands,
// call the link libraries here.
#include "automation/scriptrunner.h"
#include "mainwindow/linecalls.h"
#include "mainwindow/mainform.h"
#include "widgets/pickers.h"
#include "state/settings.h"
#include "dialogs/viewform.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "session/scriptrun.h"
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

bool succeeds(const QLabel *label) { return automation::labelSucceeds(toLibraryText(label->text()).toStdString()); }

automation::PcTime pcTime() {
    const QDateTime now = platform::pcClock();
    const QDate d = now.date();
    const QTime t = now.time();
    return {std::chrono::year{d.year()} / d.month() / d.day(), t.hour(), t.minute(), t.second()};
}

} // namespace

// The window carries a script's rows out with its own buttons, as the operator would press
// them, and shows the run in the progress window.
class MainForm::ScriptHost final : public session::ScriptHost {
public:
    explicit ScriptHost(MainForm &form) : f(form) {}
    automation::PcTime now() override { return pcTime(); }
    bool listFiles() override {
        return f.cmdListFilesClick() >= 0;
    }
    QStringList listedFiles() override {
        QStringList names;
        for (int i = 0; i < f.ui->lstListFiles->count(); ++i)
            names << f.ui->lstListFiles->item(i)->text().left(8);
        return names;
    }
    bool sendCommand(const QString &command) override { return f.TRunCmd(command); }
    int32_t viewFile(const QString &name) override {
        const int32_t result = f.viewIntoBuffer(name);
        if (static_cast<int16_t>(result) >= 0)
            f.showViewed();
        return result;
    }
    void blankViewBuffer() override { f.state_.ViewBuffer.fill(' ', kViewLength); }
    void fileNamed(const QString &name) override { f.state_.ViewFileName = name; }
    bool deleteFile(const QString &name) override {
        f.ui->lblDeleName->setText(name);
        f.ui->lblDeleFile->clear();
        return f.deleteTerminalFile(false);
    }
    bool lastSendSucceeded() override { return f.sendLabelSucceeds(); }
    void scriptStarts(const QString &name, int rows) override { f.calls->beginScript(name, rows); }
    void rowStarts(int row) override { f.calls->scriptRow(row); }
    void scriptEnds() override { f.calls->endScript(); }
    bool stopRequested() override { return f.calls->stopRequested(); }
    void tell(Word kind, const QString &message) override {
        const platform::MessageIcon icon = kind == Word::Stopped  ? platform::MessageIcon::Information
                                           : kind == Word::Failed ? platform::MessageIcon::None
                                                                  : platform::MessageIcon::Exclamation;
        platform::ui().message(message, QString(), icon, platform::MessageButtons::Ok, &f);
    }

private:
    MainForm &f;
};

bool MainForm::sendLabelSucceeds() const { return succeeds(ui->lblSend); }

QString MainForm::pickPcPath(const QString &purpose, const QString &title, const QString &filter) {
    state_.PickedName.clear();
    PickPcFile(state_, purpose, title, filter);
    return pickedPath(state_);
}

void MainForm::ExecScript() {
    const QString picked = pickPcPath(QStringLiteral("LOPX"), QStringLiteral("LoadOPX Dialog"), kScriptFilter);
    if (!picked.isEmpty())
        runScript(picked);
}

ScriptRun MainForm::runScript(const QString &path) {
    return runScript(common::openInput(QFile::encodeName(path).toStdString(), false), path);
}

ScriptRun MainForm::runScript(common::Input script, const QString &shownName) {
    ScriptHost host(*this);
    return session::runScript(*session_, std::move(script), shownName, host);
}

bool MainForm::Elaborate(const QString &sCmdExec) {
    ScriptHost host(*this);
    return session::elaborate(sCmdExec, host);
}

bool MainForm::TRunCmd(const QString &sImp) {
    setCommandText(sImp);
    if (!ui->cmVel58->isHidden())
        return sendToSelectedTerminal(sImp) == kDelivered;
    // Also with AutoGetResp ticked: SendCommand waits for its own reply, which the automatic
    // GetResponse never takes. The label shows no earlier result while the call runs.
    ui->lblSend->clear();
    return cmdSendClick() >= 0;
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
    ScriptHost host(*this);
    return session::executeOne(sCmd, param, host);
}

bool MainForm::ExecuteAll(const QString &sCmd) {
    ScriptHost host(*this);
    return session::executeAll(sCmd, host);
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
    ViewForm viewer(state_.ViewFileName, state_.ViewBuffer, fillsViewBuffer(state_.ViewBuffer.size(), kViewLength),
                    this);
    platform::ui().runModal(viewer);
}

} // namespace console
