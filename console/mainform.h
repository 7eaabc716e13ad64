// The console's main window: start-up, shutdown and frame here; the channel, command
// console, terminal files and poller panel handlers live in their own mainform_*.cpp.
#pragma once

#include "console/consolestate.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

class QTimer;
class QRadioButton;

namespace Ui {
class MainForm;
}
namespace platform {
class HelpLine;
}

namespace console {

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
    void cmdSendClick();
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
    void ClearDriveOptions();
    void cmdInsertClick();
    void txtCHRChange();
    void VScroll1Change();
    void lstReplyDblClick();
    void TokenListClick();

    // Lets backspace and the digits "0" to "9" through; false swallows the key.
    static bool DigitKeyFilter(int keyAscii);
    // Applies DigitKeyFilter to the characters typed into a text box.
    static void filterDigitKeys(QWidget *box);

    // Terminal files.
    void cmdListFilesClick();
    void lstListFilesClick();
    void lstListFilesDblClick();
    void optDriveClick(int index);
    void cmdDeleFileClick();
    void cmdRecvFileClick();
    void cmdSendFileClick();
    void cmdSetRecKeyClick();
    void cmdSetRecKeySTRClick();
    // A drop of exactly one file sends it at once under its own name; false when refused.
    bool cmdSendFileDrop(const QStringList &paths);

    // Direct poller panel and the hosted control.
    void chkMonitorClick();
    void ShowPollerPanel(bool visible);
    void cmVel58Click();
    // Sets chkMonitor so that its click handler runs exactly once.
    void setMonitorBox(bool ticked);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wireChannel();
    void wireCommands();
    void wireFiles();
    void wirePoller();
    void shutDown();
    void createTarnex();
    void configureTarnexFromChannel();
    void applyAddressLook(bool directMode);
    QRadioButton *modeButton(int index) const;

    std::unique_ptr<Ui::MainForm> ui;
    ConsoleState state_;
    platform::HelpLine *helpLine = nullptr;
    QWidget *Tarnex1 = nullptr;
    QTimer *tmrSetTime = nullptr;
    QTimer *ComTimer = nullptr;
    QTimer *AutoMsgTimer = nullptr;
    bool shutDownDone = false;
    bool dragging = false;
    bool dragMoved = false; // the window has been dragged by its body at least once

    // Command console.
    bool cmbSendKeyPress(QKeyEvent *event);
    void pageMemory(const QString &command);
    void toggleVariablePanel();
    void insertIntoHistory(const QString &text);
    void appendToLog(const QString &line);
    template <typename Call> int timed(bool busyCursor, bool twoDigits, Call call);
    void setTerminalChecked(bool change);
    short sendThroughTarnex(short address, const QString &message);
    // Brings the reply log's last line into view once per event-loop turn.
    QTimer *logScroll = nullptr;

    // Terminal files.
    class FilesHelper; // drop and key filter, the translator kept for the run
    FilesHelper *filesHelper = nullptr;
    QRadioButton *driveButton(int index) const;
    void showKeyRecord(const QString &text);
};

} // namespace console
