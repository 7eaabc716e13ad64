// The direct poller panel and the hosted polling control.
#include "console/mainform.h"

#include "ui_mainform.h"

namespace console {

void MainForm::wirePoller() {
    connect(ui->chkMonitor, &QCheckBox::toggled, this, [this](bool) { chkMonitorClick(); });
}

void MainForm::ShowPollerPanel(bool visible) {
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->lblInitV58ret, ui->lblPollTermret, ui->lblResetV58ret, ui->cmdResetV58, ui->cmdSendMsg,
             ui->cmdInitV58, ui->cmdPollTerm, ui->vscV58addr, ui->txtAddrV58Term, ui->txtPort, ui->txtRTS,
             ui->txtMax, ui->frmVEL58CDLL})
        w->setVisible(visible);
}

void MainForm::chkMonitorClick() {
    if (ui->chkMonitor->isChecked()) {
        ShowPollerPanel(false);
        ui->cmdxFlash->setEnabled(false);
        if (Tarnex1)
            Tarnex1->show();
        ui->cmVel58->show();
        for (QWidget *w : std::initializer_list<QWidget *>{ui->cmdPostCommand, ui->cmdSend, ui->cmdGetMsgEx,
                                                           ui->cmdGetResponse, ui->lblGetRet})
            w->hide();
        const QString init = ui->lblInit->text();
        if (Tarnex1 && !init.isEmpty() && init != QLatin1String("-1"))
            QMetaObject::invokeMethod(Tarnex1, "RemoteStart");
    } else {
        ui->cmdxFlash->setEnabled(true);
        if (Tarnex1) {
            QMetaObject::invokeMethod(Tarnex1, "RemoteStop");
            Tarnex1->hide();
        }
        ShowPollerPanel(true);
        ui->cmVel58->hide();
        for (QWidget *w : std::initializer_list<QWidget *>{ui->cmdPostCommand, ui->cmdSend, ui->cmdGetMsgEx,
                                                           ui->cmdGetResponse, ui->lblGetRet})
            w->show();
    }
}

} // namespace console
