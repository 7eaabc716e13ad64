#include "console/modemform.h"

#include "common/numbers.h"
#include "common/text.h"
#include "console/keyfilter.h"
#include "console/mainform.h"
#include "console/settings.h"
#include "rules/setuprules.h"
#include "console/windowparts.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"

#include <QGridLayout>
#include <QKeyEvent>

namespace console {

namespace {
bool isEnter(const QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }
} // namespace

ModemForm::ModemForm(QLabel *helpLabel, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ModemForm"));
    setWindowTitle(QStringLiteral("Modem"));

    txtInitModem = makeTextBox(this, "txtInitModem", 0, QStringLiteral(" Modem initialization string (All AT commands)"));
    txtPhoneNumber = makeTextBox(this, "txtPhoneNumber", 0, QStringLiteral("Only Calling number"));
    txtDelay = makeTextBox(this, "txtDelay", 3, QStringLiteral(" Connection establishment timeout (0..120 sec.)"));
    txtDelay->setFixedWidth(50);
    cmdDialNumber = makeButton(this, "cmdDialNumber", QStringLiteral("&DialNumber"),
                               QStringLiteral("int DialNumber( char* szInitModem, char* szPhoneNumber, int nDelay )"));
    lblDialNumber = makeResultLabel(this, "lblDialNumber", QStringLiteral("return value: 0 all Ok"));
    cmdHangUp = makeButton(this, "cmdHangUp", QStringLiteral("&HangUp"), QStringLiteral("int HangUp( void )"));
    lblHangUp = makeResultLabel(this, "lblHangUp", QString());

    auto *grid = new QGridLayout(this);
    grid->addWidget(makeLabel(this, "lblInitModem", QStringLiteral("Modem initialization")), 0, 0, 1, 3);
    grid->addWidget(txtInitModem, 1, 0, 1, 3);
    grid->addWidget(makeLabel(this, "lblPhoneNumber", QStringLiteral("Calling number")), 2, 0, 1, 2);
    grid->addWidget(makeLabel(this, "lblDelay", QStringLiteral("Timeout")), 2, 2);
    grid->addWidget(txtPhoneNumber, 3, 0, 1, 2);
    grid->addWidget(txtDelay, 3, 2);
    grid->addWidget(cmdDialNumber, 4, 0);
    grid->addWidget(lblDialNumber, 4, 1);
    grid->addWidget(cmdHangUp, 5, 0);
    grid->addWidget(lblHangUp, 5, 1);
    txtInitModem->setMinimumWidth(260);

    if (helpLabel) {
        auto *help = new platform::HelpLine(helpLabel, this);
        help->setParent(this); // the help texts go with the window
        help->add(cmdDialNumber, QStringLiteral("DIALNUMBER function:   dials a phone number by modem."));
        help->add(lblDialNumber, QStringLiteral("DIALNUMBER return value:   0 = OK,  -1 = Fail."));
        help->add(cmdHangUp, QStringLiteral("HANGUP function:   hangs-up the modem."));
        help->add(lblHangUp, QStringLiteral("HANGUP return value:   0 = OK,  -1 = Fail."));
        help->add(txtInitModem, QStringLiteral("INITIALIZE MODEM:   write desired modem initialization commands."));
        help->add(txtPhoneNumber, QStringLiteral("PHONE NUMBER:   custom phone number to call."));
        help->add(txtDelay, QStringLiteral("DELAY:   write desired connection timeout."));
    }

    connect(cmdDialNumber, &QPushButton::clicked, this, &ModemForm::cmdDialNumberClick);
    connect(cmdHangUp, &QPushButton::clicked, this, &ModemForm::cmdHangUpClick);
    MainForm::filterDigitKeys(txtDelay);
    onKeyPress(txtInitModem, isEnter);
    onKeyPress(txtPhoneNumber, isEnter);

    centreOver(this, parent);
    txtInitModem->setText(ReadSetting(setting::ATcmd));
    txtPhoneNumber->setText(ReadSetting(setting::Number));
    txtDelay->setText(ReadSetting(setting::Delay));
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
        const int32_t result = linklibs::Dorvc::instance().DialNumber(
            init.c_str(), number.c_str(), common::readWholeNumber(latin1(txtDelay->text())));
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
    lblHangUp->setText(QString::number(linklibs::Dorvc::instance().HangUp()));
}

} // namespace console
