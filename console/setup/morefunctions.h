// MoreFunctions ("More DORVC.DLL Functions.."): the terminal's date, time and parameters,
// the whole parameter list saved as configuration commands, the link time-outs (kept in
// the settings file), the password and the meter. Every call goes to the terminal selected
// on the main window; the window keeps nothing beyond its controls.
//
// The password is handed to the library as typed and kept nowhere else: the box shows it
// masked and it is never written to a file or a log. While the window is open the process
// cannot be dumped (a core file would hold the password); when it closes, the box's text
// is overwritten in memory and the process is dumpable again as it was.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollBar;

namespace session {
class Session;
struct CallResult;
} // namespace session

namespace Ui {
class MoreFunctions;
}

namespace console {

struct ConsoleState;

class MoreFunctions : public QDialog {
    Q_OBJECT
public:
    explicit MoreFunctions(ConsoleState &state, QWidget *parent = nullptr);
    ~MoreFunctions() override;
    void done(int result) override;

    void vscTOutChange();
    void vscWinSockTimeOutChange();
    void cmdSet232TimeOutClick();
    void cmdWinSockTimeOutClick();
    void cmdSetPasswordClick();
    void optMeterClick(int index);
    void cmdGetDateClick();
    void cmdSetDateClick();
    void cmdGetTimeClick();
    void cmdSetTimeClick();
    void txtGetParamNumChange();
    void vscGetParamChange();
    void cmdGetParamClick();
    void cmdSetParamClick();
    void cmdGetAllParametersClick();
    void cmdSaveParmsClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void wireControls();
    void setTimeOut(QLineEdit *box, QLabel *result, session::CallResult (session::Session::*set)(int32_t), int ConsoleState::*kept);
    void showTimeOut(QLineEdit *box, QScrollBar *bar, int seconds);
    void forgetPassword();

    std::unique_ptr<Ui::MoreFunctions> ui;
    ConsoleState &state_;
    int dumpableBefore_ = -1;
};

} // namespace console
