// The console's main window: start-up, shutdown and frame here; the channel, command
// console, terminal files and poller panel handlers live in their own mainform_*.cpp.
#pragma once

#include "common/safefile.h"
#include "session/capture.h"
#include "state/consolestate.h"
#include "widgets/windowparts.h"
#include "session/scriptrun.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QLineEdit;
class QRadioButton;

namespace Ui {
class MainForm;
}
namespace platform {
class HelpLine;
}
namespace session {
class Session;
struct CallResult;
} // namespace session

namespace console {

// How a script run ended (failed row, stopped row, or why it could not be read).
using ScriptRun = session::ScriptOutcome;

class LineCalls;
class RigWindow;
class SessionRecord;

class MainForm : public QWidget {
    Q_OBJECT
public:
    explicit MainForm(QWidget *parent = nullptr);
    ~MainForm() override;

    // The window's Load: false when the program must end (missing link library).
    bool startUp(const QStringList &arguments);

    ConsoleState &state() { return state_; }
    Ui::MainForm *form() { return ui.get(); }
    QWidget *tarnex() { return Tarnex1; }
    QTimer *comTimer() { return ComTimer; }
    QTimer *autoMsgTimer() { return AutoMsgTimer; }

    // Start-up and frame.
    void tmrSetTimeTick();
    void ReadCommParameter();
    void LoadVariableList();

    // Channel set-up.
    void optModeClick(int index);
    void cmdInitClick();
    void cmdExitClick();
    void cmdSettingsClick();
    QString settingsText() const;
    int selectedMode() const; // -1 when no mode button is selected

    // Command console.
    void txtSetTermChange();
    void vscAddressChange();
    void cmdSetTermClick();
    void cmdChgTerminalClick();
    // SendCommand of the command box's text; its result.
    int32_t cmdSendClick();
    void cmdPostCommandClick();
    void cmdGetResponseClick();
    void cmdGetMsgExClick();
    void cmdGetErrorClick();
    void ComTimerTick();
    void AutoMsgTimerTick();
    void chkAutoComClick();
    void chkAutoMsgClick();
    void AddToList(const QString &reply);
    void SendAndLog(const QString &command);
    bool IsInHistory(const QString &text) const;
    // The command box's text as it goes out (its control pictures turned back into the
    // characters), and the setter that shows a text's control characters as pictures.
    QString commandText() const;
    void setCommandText(const QString &text);
    void ClearDriveOptions();
    void cmdInsertClick();
    void txtCHRChange();
    void VScroll1Change();
    void lstReplyDblClick();
    void TokenListClick();

    // Terminal files.
    // ListFiles; its result.
    int32_t cmdListFilesClick();
    void lstListFilesClick();
    void lstListFilesDblClick();
    void optDriveClick(int index);
    // Asks before it deletes; script rows call deleteTerminalFile(false).
    void cmdDeleFileClick();
    // True when DeleFile was called and succeeded.
    bool deleteTerminalFile(bool askFirst);
    void cmdRecvFileClick();
    void cmdSendFileClick();
    void cmdSetRecKeyClick();
    void cmdSetRecKeySTRClick();
    // A drop of exactly one file sends it at once under its own name; false when refused.
    bool cmdSendFileDrop(const QStringList &paths);

    // Set-up windows and the variable panel.
    void cmdMoreFunctionsClick();
    void cmdIPaddressClick();
    void cmdEtherWindowClick();
    void cmdDilaClick();
    void ListVarClick();
    void Command1Click();

    // Direct poller panel and the hosted control.
    void chkMonitorClick();
    void ShowPollerPanel(bool visible);
    void cmVel58Click();
    // Sets chkMonitor so that its click handler runs exactly once.
    void setMonitorBox(bool ticked);
    void cmdInitV58Click();
    void cmdPollTermClick();
    void cmdSendMsgClick();
    void cmdResetV58Click();
    void vscV58addrChange();
    // 1 for each address the control has reported answering.
    const std::array<uint8_t, 256> &termAnswered() const { return TermAnswered; }

    // RecvFile into a new file beside `path`, put in place only once whole; true when it arrived.
    bool receiveFile(const QString &terminalName, const QString &path);
    // Command scripts. TRunCmd sends one command the console makes itself (script rows, the
    // program load, the flash sequence): by SendCommand, or in monitor mode by SendMsg to the
    // address box's terminal; true when that call succeeded.
    void ExecScript();
    bool Elaborate(const QString &sCmdExec);
    bool TRunCmd(const QString &sImp);
    bool ExecuteAll(const QString &sCmd);
    bool ExecuteOne(const QString &sCmd, const QString &param);
    // Runs the rows of a script file (a regular file) until the first failure, whose message
    // the window shows, each row through the window's own buttons.
    ScriptRun runScript(const QString &path);
    // The same for a script opened already (common::openInput); `shownName` names it in messages.
    ScriptRun runScript(common::Input script, const QString &shownName);
    // Test rigs (F4): picks a rig and runs it on the window's session, its cases filling
    // the rig window; the rig's exit code (0 passed, 2 failed or stopped, 1 cannot run).
    void ExecRig();
    int runRig(const QString &path);
    // The rig window, once a rig ran (tests look at it).
    RigWindow *rigWindow() const;
    // Where the window's library calls run, with the progress window and the script's Stop.
    LineCalls &lineCalls() { return *calls; }
    // The session with the line beneath the window.
    session::Session &session() { return *session_; }

    // Program and firmware load, and the flash erase action and sequence.
    void cmdLoadPrgClick();
    void lblPrgOrigClick();
    // A drop on lblPrgOrig: the dropped files and the actions their source offers.
    void lblPrgOrigDrop(const QStringList &paths, Qt::DropActions offered);
    void cmdxFlashClick();
    bool FlashSequence();
    bool bootLoadArmed() const { return BootLoadArmed; }
    bool droppedImage() const { return DroppedImage; }

    // Session capture and the reply log's menu.
    void mnuSaveAsClick();
    void mnuCaptureClick();
    void mnuStopCaptureClick();
    void mnuTimeStampsClick();
    // Starts capturing to the file (appending); false, with a message, when it cannot be
    // used. `remember` keeps the choice in the settings file.
    bool startCapture(const QString &path, bool remember);
    void stopCapture();
    // Where the capture lines go.
    CaptureFile &captureFile() { return capture_; }

public slots:
    // Events of Tarnex1, connected by their published signatures.
    void Tarnex1Received(short iSourceAddress, const QString &szMessage);
    void Tarnex1StatusChanged(short nAddress, short iStatus);
    void Tarnex1AddressClick(short nAddress);
    void Tarnex1Polling(bool bState);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wireChannel();
    void wireCommands();
    void wireFiles();
    void wirePoller();
    void wireFirmware();
    void wireSetup();
    void wireCapture();
    void wireRecord();
    void restoreCapture();
    void shutDown();
    void restoreSize();
    void saveSize();
    void createTarnex();
    void configureTarnexFromChannel();
    // The channel's speed as the control's Speed; the control takes it only while its line is ready.
    void applyTarnexSpeed();
    void applyAddressLook(bool directMode);
    // Settings button in the serial modes; IP window and box console in the Ethernet mode.
    void enableModeButtons(bool ethernet);
    QRadioButton *modeButton(int index) const;
    void connectTarnexEvents();
    std::optional<int32_t> panelNumber(const QLineEdit *box, const QString &what, const QString &title);
    // The PC file the open picker chose for this purpose; empty when none was.
    QString pickPcPath(const QString &purpose, const QString &title, const QString &filter);
    int32_t viewIntoBuffer(const QString &name);
    void showViewed();
    bool sendLabelSucceeds() const;
    int32_t sendToSelectedTerminal(const QString &command);
    // The poller library's SendMsg of a command to a terminal address, under the busy cursor.
    int32_t sendMsg(int32_t address, const QString &command);

    std::unique_ptr<Ui::MainForm> ui;
    std::unique_ptr<session::Session> session_;
    std::unique_ptr<LineCalls> calls;
    QPointer<RigWindow> rigWindow_;
    ConsoleState state_;
    platform::HelpLine *helpLine = nullptr;
    QWidget *Tarnex1 = nullptr;
    QTimer *tmrSetTime = nullptr;
    QTimer *ComTimer = nullptr;
    QTimer *AutoMsgTimer = nullptr;
    bool shutDownDone = false;
    bool variableListPending = false; // start-up left the symbol files unread
    std::array<uint8_t, 256> TermAnswered{};
    class ScriptHost; // the rows of a script, carried out by the window's buttons
    friend class ScriptHost;
    // The controls that move or grow with the window, and where each was laid out.
    struct FollowingControl {
        QPointer<QWidget> control;
        QRect laidOut;
        Follow follow;
    };
    std::vector<FollowingControl> followers;
    bool dragging = false;
    bool dragMoved = false; // the window has been dragged by its body at least once
    bool BootLoadArmed = false;
    bool DroppedImage = false;
    QString droppedImagePath; // the file a drop put into lblPrgOrig, until it is recorded
    // The file lblPrgOrig shows: the recorded one, else the one dropped on it.
    QString shownImagePath() const;

    // Command console.
    bool cmbSendKeyPress(QKeyEvent *event);
    void pageMemory(const QString &command);
    void toggleVariablePanel();
    void insertIntoHistory(const QString &text);
    void addToHistory(const QString &entry, bool first);
    void dropOldestHistory();
    QHash<QString, int> historyIndex_; // each entry of cmbSend's list, and how often it stands there
    void appendToLog(const QString &line);
    bool timerMayCall() const;
    void setTerminalChecked(bool change);
    short sendThroughTarnex(short address, const QString &message);
    // Brings the reply log's last line into view once per event-loop turn.
    QTimer *logScroll = nullptr;
    CaptureFile capture_;
    StampClock stamps_;
    SessionRecord *record_ = nullptr;
    void showSent(const QString &text, const session::CallResult &r);
    void showResponse(const session::CallResult &r);

    // Terminal files.
    class FilesHelper; // drop and key filter, the translator kept for the run
    FilesHelper *filesHelper = nullptr;
    QRadioButton *driveButton(int index) const;
    void showKeyRecord(const QString &text);
};

} // namespace console
