#include "console/modemform.h"

#include "common/numbers.h"
#include "common/text.h"
#include "console/keyfilter.h"
#include "console/mainform.h"
#include "console/settings.h"
#include "rules/setuprules.h"
#include "console/windowparts.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_modemform.h"

#include <QKeyEvent>

namespace console {

namespace {
// Qt reports the main Enter key and the one on the number pad as different keys, so both are
// tested.
bool isEnter(const QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// Gives one byte for each character, as the char pointers of the library calls need. Characters
// outside Latin-1 cannot be carried over.
std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }
} // namespace

ModemForm::ModemForm(QLabel *helpLabel, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ModemForm>()) {
    ui->setupUi(this);
    txtInitModem = ui->txtInitModem;
    txtPhoneNumber = ui->txtPhoneNumber;
    txtDelay = ui->txtDelay;
    cmdDialNumber = ui->cmdDialNumber;
    lblDialNumber = ui->lblDialNumber;
    cmdHangUp = ui->cmdHangUp;
    lblHangUp = ui->lblHangUp;

    if (helpLabel) {
        auto *help = new platform::HelpLine(helpLabel, this);
        help->setParent(this); // the help texts go with the window
        addHelpTexts(help, this);
    }

    connect(cmdDialNumber, &QPushButton::clicked, this, &ModemForm::cmdDialNumberClick);
    connect(cmdHangUp, &QPushButton::clicked, this, &ModemForm::cmdHangUpClick);
    MainForm::filterDigitKeys(txtDelay);
    onKeyPress(txtInitModem, isEnter);
    onKeyPress(txtPhoneNumber, isEnter);
    closeOnEscapeFromEveryControl();

    centreOver(this, parent);
    txtInitModem->setText(ReadSetting(setting::ATcmd));
    txtPhoneNumber->setText(ReadSetting(setting::Number));
    txtDelay->setText(ReadSetting(setting::Delay));
}

ModemForm::~ModemForm() = default;

// Esc anywhere in the window closes it: the window sees the key before its controls, also
// before a box's own key filter (the time-out box lets only digits through). A filter
// installed later runs first.
void ModemForm::closeOnEscapeFromEveryControl() {
    for (QWidget *control : findChildren<QWidget *>())
        onKeyPress(control, [this](QKeyEvent *event) {
            if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
                return false;
            reject();
            return true;
        });
}

void ModemForm::cmdDialNumberClick() {
    auto &ui = platform::ui();
    switch (checkDial(latin1(txtPhoneNumber->text()), latin1(txtDelay->text()))) {
    case DialCheck::NoNumber:
        ui.beep();
        ui.message(QStringLiteral("Please, insert a valid phone number"), QString(), platform::MessageIcon::Information);
        txtPhoneNumber->setFocus();
        return;
    case DialCheck::NoDelay:
        ui.beep();
        ui.message(QStringLiteral("Please, fill the delay text with a valid number"), QString(),
                   platform::MessageIcon::Information);
        txtDelay->setFocus();
        return;
    case DialCheck::DelayTooLong:
        ui.beep();
        ui.message(QStringLiteral("Delay value:\rOnly 0..120 permitted"), QString(), platform::MessageIcon::Information);
        txtDelay->clear();
        txtDelay->setFocus();
        return;
    case DialCheck::Ok:
        break;
    }
    {
        platform::BusyCursor busy;
        lblDialNumber->clear();
        lblHangUp->clear();
        const std::string init(common::trimBlanks(latin1(txtInitModem->text())));
        const std::string number(common::trimBlanks(latin1(txtPhoneNumber->text())));
        const int32_t result =
            session_->dialNumber(init, number, common::readWholeNumber(latin1(txtDelay->text()))).result;
        lblDialNumber->setText(QString::number(result));
    }
    // Kept as they stand in the boxes, whatever the dial gave.
    SettingsBatch batch;
    WriteSetting(setting::ATcmd, txtInitModem->text());
    WriteSetting(setting::Number, txtPhoneNumber->text());
    WriteSetting(setting::Delay, txtDelay->text());
}

void ModemForm::cmdHangUpClick() {
    platform::BusyCursor busy;
    lblHangUp->clear();
    lblHangUp->setText(QString::number(session_->hangUp().result));
}

} // namespace console
