// Channel set-up: the mode buttons, InitCOMM, ExitCOMM and the serial settings dialog.
#include "console/configdialog.h"
#include "console/mainform.h"
#include "console/settings.h"
#include "rules/setuprules.h"

#include "common/numbers.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QRadioButton>
#include <QTimer>

namespace console {

void MainForm::wireChannel() {
    // Static, because the callback below reads the table long after this method has returned. The
    // table turns a button's position into its mode: position 6 is mode 6, but position 7 is mode
    // 8.
    static constexpr int kModes[] = {0, 1, 2, 3, 4, 5, 6, 8};
    QList<QAbstractButton *> buttons;
    for (int i : kModes)
        buttons.append(modeButton(i));
    platform::keepExclusive(buttons, [this](int position) { optModeClick(kModes[position]); });
    connect(ui->cmdInit, &QPushButton::clicked, this, &MainForm::cmdInitClick);
    connect(ui->cmdExit, &QPushButton::clicked, this, &MainForm::cmdExitClick);
    connect(ui->cmdSettings, &QPushButton::clicked, this, &MainForm::cmdSettingsClick);
}

QString MainForm::settingsText() const { return settingsTextOf(state_.channel); }

// In direct mode the address box and its arrows are disabled and the text turns grey; leaving the
// mode restores black text and input.
void MainForm::applyAddressLook(bool directMode) {
    ui->txtSetTerm->setEnabled(!directMode);
    ui->vscAddress->setEnabled(!directMode);
    ui->txtSetTerm->setStyleSheet(directMode ? QStringLiteral("color: #C0C0C0;") : QStringLiteral("color: #000000;"));
}

void MainForm::optModeClick(int index) {
    if (state_.SkipModeClick) {
        state_.SkipModeClick = false;
        return;
    }
    if (session::isVel58Mode(index)) {
        ui->chkMonitor->show();
        ui->chkAutoCom->hide();
        if (state_.monitorPreference != QLatin1String("1"))
            ShowPollerPanel(true);
        else
            setMonitorBox(true);
    } else {
        setMonitorBox(false);
        ui->chkMonitor->hide();
        ShowPollerPanel(false);
    }
    state_.channel.nDevice = index;
    if (index != 6)
        cmdSettingsClick();
    enableModeButtons(index == 6);
    if (index <= 7)
        applyAddressLook(index == 3);
    if (index == 6) {
        ui->chkMonitor->hide();
        ui->cmdSettings->setText(QStringLiteral("Ethernet-TCP/IP"));
    } else {
        ui->cmdSettings->setText(settingsText());
    }
}

void MainForm::enableModeButtons(bool ethernet) {
    ui->cmdSettings->setEnabled(!ethernet);
    ui->cmdIPaddress->setEnabled(ethernet);
    ui->cmdEtherWindow->setEnabled(ethernet);
    if (ethernet)
        ui->chkAutoCom->show();
}

void MainForm::cmdSettingsClick() {
    ConfigDialog dialog(state_.channel, state_.AutoOpen, state_.remembered, this);
    if (platform::ui().runModal(dialog) == QDialog::Accepted) {
        const ChannelSettings &w = dialog.working();
        state_.channel.nPort = w.nPort;
        state_.channel.lBaud = w.lBaud;
        state_.channel.parity = w.parity;
        state_.channel.dataBits = w.dataBits;
    }
    ui->cmdSettings->setText(settingsText());
}

void MainForm::cmdInitClick() {
    platform::BusyCursor busy;
    ui->lblInit->clear();
    ui->lblClose->clear();
    const ChannelSettings &c = state_.channel;
    const std::optional<session::CallResult> opened = openChannel(*session_, c, ui->txtEPort->text());
    if (!opened) {
        platform::ui().beep();
        return;
    }
    const int32_t result = opened->result;
    if (result < 1) {
        ui->lblInit->setText(QString::number(result));
        return;
    }
    ui->lblInit->setText(QString::fromStdString(common::hexText(result)));
    ui->fraMode->setEnabled(false);
    ui->cmdSettings->setEnabled(false);
    if (c.nDevice == 6 && !state_.AutoOpen) {
        busy.release();
        cmdIPaddressClick();
    }
}

void MainForm::cmdExitClick() {
    ui->lblClose->clear();
    const int32_t result = session_->exitComm().result;
    ui->lblClose->setText(QString::number(result));
    if (result == 0) {
        state_.AutoOpen = false;
        ui->fraMode->setEnabled(true);
        ui->cmdSettings->setEnabled(state_.channel.nDevice != 6);
        for (QLabel *l : {ui->lblSetTerm, ui->lblInit, ui->lblSend, ui->lblListFiles, ui->lblChgDrv, ui->lblRecFile,
                          static_cast<QLabel *>(ui->lblRecFilePC), ui->lblDeleFile})
            l->clear();
        ui->lstListFiles->clear();
        ui->lstReply->clear();
        ui->txtPattern->clear();
        const int mode = selectedMode();
        if (ui->cmVel58->isVisible() && Tarnex1) {
            Tarnex1->setVisible(session::isVel58Mode(mode));
            if (Tarnex1->property("inPolling").toBool()) {
                QMetaObject::invokeMethod(Tarnex1, "StopPolling");
                QMetaObject::invokeMethod(Tarnex1, "HideMonitor");
            }
        }
        if (mode == 3 || mode == 5) {
            ui->chkAutoCom->setChecked(false);
            ui->chkAutoCom->hide();
            ui->lblGetRet->clear();
        }
    }
    ComTimer->stop();
}

} // namespace console
