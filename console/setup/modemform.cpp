#include "setup/modemform.h"

#include "common/numbers.h"
#include "common/text.h"
#include "widgets/keyfilter.h"
#include "state/settings.h"
#include "rules/setuprules.h"
#include "widgets/windowparts.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "ui_modemform.h"

#include <QKeyEvent>

namespace console {

namespace {
bool isEnter(const QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }

// A box the dial cannot go with: a beep, the reason, and the box to mend.
void refuse(const QString &reason, QLineEdit *box) {
    auto &services = platform::ui();
    services.beep();
    services.message(reason, QString(), platform::MessageIcon::Information);
    box->setFocus();
}
} // namespace

ModemForm::ModemForm(QLabel *helpLabel, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ModemForm>()) {
    ui->setupUi(this);

    if (helpLabel) {
        auto *help = new platform::HelpLine(helpLabel, this);
        help->setParent(this); // the help texts go with the window
        addHelpTexts(help, this);
    }

    connect(ui->cmdDialNumber, &QPushButton::clicked, this, &ModemForm::cmdDialNumberClick);
    connect(ui->cmdHangUp, &QPushButton::clicked, this, &ModemForm::cmdHangUpClick);
    filterDigitKeys(ui->txtDelay);
    onKeyPress(ui->txtInitModem, isEnter);
    onKeyPress(ui->txtPhoneNumber, isEnter);
    closeOnEscapeFromEveryControl();

    centreOver(this, parent);
    ui->txtInitModem->setText(ReadSetting(setting::ATcmd));
    ui->txtPhoneNumber->setText(ReadSetting(setting::Number));
    ui->txtDelay->setText(ReadSetting(setting::Delay));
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
    switch (checkDial(latin1(ui->txtPhoneNumber->text()), latin1(ui->txtDelay->text()))) {
    case DialCheck::NoNumber:
        refuse(QStringLiteral("Please, insert a valid phone number"), ui->txtPhoneNumber);
        return;
    case DialCheck::NoDelay:
        refuse(QStringLiteral("Please, fill the delay text with a valid number"), ui->txtDelay);
        return;
    case DialCheck::DelayTooLong:
        refuse(QStringLiteral("Delay value:\rOnly 0..120 permitted"), ui->txtDelay);
        ui->txtDelay->clear();
        return;
    case DialCheck::Ok:
        break;
    }
    {
        platform::BusyCursor busy;
        ui->lblDialNumber->clear();
        ui->lblHangUp->clear();
        const std::string init(common::trimBlanks(latin1(ui->txtInitModem->text())));
        const std::string number(common::trimBlanks(latin1(ui->txtPhoneNumber->text())));
        const int32_t result =
            session_->dialNumber(init, number, common::readWholeNumber(latin1(ui->txtDelay->text()))).result;
        ui->lblDialNumber->setText(QString::number(result));
    }
    // Kept as they stand in the boxes, whatever the dial gave.
    SettingsBatch batch;
    WriteSetting(setting::ATcmd, ui->txtInitModem->text());
    WriteSetting(setting::Number, ui->txtPhoneNumber->text());
    WriteSetting(setting::Delay, ui->txtDelay->text());
}

void ModemForm::cmdHangUpClick() {
    platform::BusyCursor busy;
    ui->lblHangUp->clear();
    ui->lblHangUp->setText(QString::number(session_->hangUp().result));
}

} // namespace console
