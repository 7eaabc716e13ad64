// The command console: terminal address, commands and replies, history, automatic modes.
#include "console/mainform.h"
#include "console/settings.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QElapsedTimer>

namespace console {

namespace {
bool acceptsAddressZero(int mode) { return mode == 4 || mode == 6; }
} // namespace

void MainForm::wireCommands() {
    connect(ui->txtSetTerm, &QLineEdit::textChanged, this, &MainForm::txtSetTermChange);
    connect(ui->vscAddress, &QScrollBar::valueChanged, this, &MainForm::vscAddressChange);
    connect(ui->cmdSetTerm, &QPushButton::clicked, this, &MainForm::cmdSetTermClick);
}

void MainForm::txtSetTermChange() {
    if (state_.ChangeGuard[0])
        return;
    const QString text = ui->txtSetTerm->text();
    if (text.isEmpty())
        return;
    state_.ChangeGuard[0] = true;
    int address = common::readWholeNumber(text.toStdString());
    const int lowest = acceptsAddressZero(state_.channel.nDevice) ? 0 : 1;
    if (address > 254 || address < lowest) {
        address = address > 254 ? 254 : lowest;
        ui->txtSetTerm->setText(QString::number(address));
        platform::ui().beep();
    }
    ui->vscAddress->setValue(255 - address);
    state_.ChangeGuard[0] = false;
}

void MainForm::vscAddressChange() {
    if (state_.ChangeGuard[0])
        return;
    state_.ChangeGuard[0] = true;
    const bool zeroAllowed = acceptsAddressZero(state_.channel.nDevice);
    int value = ui->vscAddress->value();
    if (value == 0)
        value = zeroAllowed ? 255 : 254; // past the top: the mode's lowest address
    else if (value == (zeroAllowed ? 256 : 255) || value == 256)
        value = 1; // past the bottom: 254
    ui->vscAddress->setValue(value);
    ui->txtSetTerm->setText(QString::number(255 - value));
    state_.ChangeGuard[0] = false;
}

void MainForm::cmdSetTermClick() {
    if (ui->txtSetTerm->text().isEmpty()) {
        platform::ui().beep();
        return;
    }
    const int mode = state_.channel.nDevice;
    const int address = mode == 3 ? 0 : common::readWholeNumber(ui->txtSetTerm->text().toStdString());
    platform::BusyCursor busy;
    QElapsedTimer clock;
    clock.start();
    const int32_t result = linklibs::Dorvc::instance().SetTerminal(address);
    ui->lblElapsed->setText(QString::fromStdString(
        common::elapsedText(clock.nsecsElapsed() / 1e9, common::ElapsedPattern::NoLeadingZero)));
    ui->lblSetTerm->setText(QString::number(result));
    const bool direct = mode == 3 || mode == 4 || mode == 6;
    ui->chkAutoCom->setVisible(direct);
    ui->chkMonitor->setVisible(!direct);
}

} // namespace console
