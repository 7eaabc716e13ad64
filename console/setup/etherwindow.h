// EtherWindow ("Lanvex Command"): a small console for the Lanvex box of the Ethernet mode.
// The operator sends a configuration command and reads the reply (the settings reply to
// "X" laid out one field a line), resets the box, makes the PC the box's master, or runs
// an ".eth" script of commands, every line sent whatever became of the one before.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class EtherWindow;
}

namespace console {

struct ConsoleState;

class EtherWindow : public QDialog {
    Q_OBJECT
public:
    explicit EtherWindow(ConsoleState &state, QWidget *parent = nullptr);
    ~EtherWindow() override;

    void cmdEtherCmdClick();
    void cmdLvxResetClick();
    void cmdSetMasterClick();
    void ExecEthScript();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showReply(const std::string &text);

    std::unique_ptr<Ui::EtherWindow> ui;
    ConsoleState &state_;
};

// The commands of an ".eth" script: every line without its end (CR LF, a lone CR or LF),
// empty lines included.
QStringList ethScriptLines(const QByteArray &text);

} // namespace console
