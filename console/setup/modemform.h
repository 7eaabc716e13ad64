// ModemForm ("Modem"): dials a terminal through the modem on the serial line and hangs up.
// The three texts are remembered in the settings file ([Modem]) after each dial, as typed.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;

namespace Ui {
class ModemForm;
}
namespace session {
class Session;
}

namespace console {

class ModemForm : public QDialog {
    Q_OBJECT
public:
    // helpLabel: the main window's help line, which this window writes.
    explicit ModemForm(QLabel *helpLabel, QWidget *parent = nullptr);
    ~ModemForm() override;

    void cmdDialNumberClick();
    void cmdHangUpClick();

    // The session the dial and the hang-up go through.
    void useSession(session::Session &line) { session_ = &line; }

private:
    void closeOnEscapeFromEveryControl();

    session::Session *session_ = nullptr;
    std::unique_ptr<Ui::ModemForm> ui;
};

} // namespace console
