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

    // Terminal files.
    void cmdListFilesClick();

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
};

} // namespace console
