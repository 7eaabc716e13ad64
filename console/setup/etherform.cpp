#include "setup/etherform.h"

#include "state/consolestate.h"
#include "widgets/keyfilter.h"
#include "state/settings.h"
#include "rules/setuprules.h"
#include "widgets/windowparts.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_etherform.h"

#include <QKeyEvent>
#include <QListWidget>
#include <algorithm>

namespace console {

namespace {

// Shows "GetAllIPAddress return value" when the mouse button is pressed on the label.
class PressHelp : public QObject {
public:
    PressHelp(QLabel *help, const QString &text, QObject *parent) : QObject(parent), help_(help), text_(text) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress)
            help_->setText(text_);
        return false;
    }

private:
    QLabel *help_;
    QString text_;
};

QString numberText(int32_t value) { return QString::number(value); }

} // namespace

EtherForm::EtherForm(ConsoleState &state, const QLineEdit *remotePort, QLabel *helpLabel, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::EtherForm>()), state_(state), remotePort_(remotePort) {
    ui->setupUi(this);
    txtSetIP = {ui->txtSetIP_0, ui->txtSetIP_1, ui->txtSetIP_2, ui->txtSetIP_3};

    if (helpLabel) {
        auto *help = new platform::HelpLine(helpLabel, this);
        help->setParent(this); // the help texts go with the window
        addHelpTexts(help, this);
        ui->lblGetAllIP->installEventFilter(
            new PressHelp(helpLabel, QStringLiteral("GetAllIPAddress return value: 0 = OK, -1 = Fail."), this));
    }

    connect(ui->cmdSetIP, &QPushButton::clicked, this, &EtherForm::cmdSetIPClick);
    connect(ui->cmdGetAllIP, &QPushButton::clicked, this, &EtherForm::cmdGetAllIPClick);
    connect(ui->ListIPAddr, &QListWidget::itemClicked, this, &EtherForm::ListIPAddrClick);
    connect(ui->cmdChgAdapter, &QPushButton::clicked, this, &EtherForm::cmdChgAdapterClick);
    for (int i = 0; i < 4; ++i)
        onKeyPress(txtSetIP[static_cast<size_t>(i)], [this, i](QKeyEvent *event) { return txtSetIPKeyPress(i, event); });

    // Opening.
    centreOver(this, parent);
    storedAddress_ = ReadSetting(setting::IPaddr, QStringLiteral("0"));
    ui->cmdGetAllIP->setEnabled(state_.ExtendedLibrary);
    ui->cmdChgAdapter->setEnabled(state_.ExtendedLibrary);
    if (storedAddress_ != QLatin1String("0")) {
        // Only four boxes: further parts of a longer stored address are left out. A box
        // takes digits only, as typing gives it; a stored part that is anything else leaves
        // its box empty.
        const QStringList parts = storedAddress_.split('.');
        for (int i = 0; i < 4 && i < parts.size(); ++i) {
            const QString &part = parts.at(i);
            if (std::all_of(part.begin(), part.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
                txtSetIP[static_cast<size_t>(i)]->setText(part);
        }
    }
    ui->txtIPAdapter->setText(
        fromLibraryText(state_.session->getLocalIPAddress(linklibs::makeBuffer(128, '-')).reply));
}

EtherForm::~EtherForm() = default;

bool EtherForm::txtSetIPKeyPress(int index, QKeyEvent *event) {
    const int code = typedCode(event);
    // Esc and Enter reach the window (close, default button); keys without a character edit.
    if (code < 0 || code == 8 || code == 27 || code == 13 || (code >= '0' && code <= '9'))
        return false;
    if (code == '.')
        txtSetIP[static_cast<size_t>((index + 1) % 4)]->setFocus();
    return true;
}

QString EtherForm::addressText() const {
    QStringList parts;
    for (const QLineEdit *box : txtSetIP)
        parts << box->text();
    return parts.join('.');
}

void EtherForm::cmdSetIPClick() {
    for (QLineEdit *box : txtSetIP)
        if (box->text().isEmpty()) {
            platform::ui().beep();
            box->setFocus();
            return;
        }
    platform::BusyCursor busy;
    ui->lblSetIP->clear();
    const QString address = addressText();
    if (remotePort_ && remotePort_->isEnabled()) {
        const auto port = udpPort(remotePort_->text().toLatin1().toStdString());
        if (!port) {
            busy.release();
            platform::ui().beep();
            platform::ui().message(QStringLiteral("Remote port: only 0..65535 permitted"), QString(),
                                   platform::MessageIcon::Information, platform::MessageButtons::Ok, this);
            return;
        }
        const int32_t result = state_.session->setRemoteUDPPort(*port).result;
        if (result != 0) {
            ui->lblSetIP->setText(numberText(result));
            return;
        }
    }
    ui->lblSetIP->setText(numberText(state_.session->setIPAddress(libraryBytes(address)).result));
    state_.lastEthernetAddress = address;
}

void EtherForm::cmdGetAllIPClick() {
    ui->ListIPAddr->clear();
    const session::CallResult r = state_.session->getAllIPAddress(200);
    ui->lblGetAllIP->setText(numberText(r.result));
    if (r.result != 0)
        return;
    for (const std::string &address : addressList(r.reply))
        ui->ListIPAddr->addItem(fromLibraryText(address));
}

void EtherForm::ListIPAddrClick() {
    if (QListWidgetItem *item = ui->ListIPAddr->currentItem())
        ui->txtIPAdapter->setText(item->text());
}

void EtherForm::cmdChgAdapterClick() {
    if (ui->txtIPAdapter->text().isEmpty())
        return;
    ui->lblChgAdaper->setText(
        numberText(state_.session->changeAdapter(libraryBytes(ui->txtIPAdapter->text())).result));
}

void EtherForm::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && !storedAddress_.isEmpty())
        WriteSetting(setting::IPaddr, storedAddress_);
    QDialog::keyPressEvent(event); // Esc closes the window
}

void EtherForm::done(int result) {
    // Unloading, by Esc or by closing: a complete address is kept for the next opening.
    if (std::all_of(txtSetIP.begin(), txtSetIP.end(), [](const QLineEdit *box) { return !box->text().isEmpty(); }))
        WriteSetting(setting::IPaddr, addressText());
    QDialog::done(result);
}

} // namespace console
