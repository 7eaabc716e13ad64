// EtherForm ("Set target address & local adapter"): in the Ethernet mode, hands the link
// library the remote UDP port and the Lanvex box's address, lists the PC's own addresses
// and binds the library to one of them. The address typed in the four boxes is kept in
// the settings file ([Ethernet] IPaddr) when the window closes.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

class QLabel;
class QLineEdit;

namespace Ui {
class EtherForm;
}

namespace console {

struct ConsoleState;

class EtherForm : public QDialog {
    Q_OBJECT
public:
    // remotePort: the main window's remote port box, read when the address is set.
    // helpLabel: the main window's help line, which this window writes.
    EtherForm(ConsoleState &state, const QLineEdit *remotePort, QLabel *helpLabel, QWidget *parent = nullptr);
    ~EtherForm() override;

    void cmdSetIPClick();
    void cmdGetAllIPClick();
    void ListIPAddrClick();
    void cmdChgAdapterClick();
    // The four boxes joined with ".".
    QString addressText() const;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool txtSetIPKeyPress(int index, QKeyEvent *event);

    std::unique_ptr<Ui::EtherForm> ui;
    ConsoleState &state_;
    const QLineEdit *remotePort_;
    QString storedAddress_;
    // The form's four address boxes, in order, for the handlers that go through them by index.
    std::array<QLineEdit *, 4> txtSetIP{};
};

} // namespace console
