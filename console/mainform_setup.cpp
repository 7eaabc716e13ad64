// The buttons that open the set-up windows, and the variable panel's list and folder button.
#include "console/etherform.h"
#include "console/etherwindow.h"
#include "console/mainform.h"
#include "console/modemform.h"
#include "console/morefunctions.h"
#include "console/variables.h"
#include "console/varpath.h"

#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "session/session.h"
#include "ui_mainform.h"

namespace console {

void MainForm::wireSetup() {
    connect(ui->cmdMoreFunctions, &QPushButton::clicked, this, &MainForm::cmdMoreFunctionsClick);
    connect(ui->cmdIPaddress, &QPushButton::clicked, this, &MainForm::cmdIPaddressClick);
    connect(ui->cmdEtherWindow, &QPushButton::clicked, this, &MainForm::cmdEtherWindowClick);
    connect(ui->cmdDila, &QPushButton::clicked, this, &MainForm::cmdDilaClick);
    connect(ui->ListVar, &QListWidget::itemClicked, this, &MainForm::ListVarClick);
    connect(ui->Command1, &QPushButton::clicked, this, &MainForm::Command1Click);
    ui->ListVar->setTextElideMode(Qt::ElideNone);
    ui->ListVar->setUniformItemSizes(true); // one font, one line each: a long list lays out at once
}

void MainForm::cmdMoreFunctionsClick() {
    // The window works on the main window's own state_ and lives on the stack, so it is gone once
    // runModal returns and this handler ends.
    MoreFunctions window(state_, this);
    platform::ui().runModal(window);
}

void MainForm::cmdIPaddressClick() {
    helpLine->settleFont(); // the window writes its help into the main window's help line
    EtherForm window(state_, ui->txtEPortRemote, ui->lblHelp, this);
    platform::ui().runModal(window);
}

void MainForm::cmdEtherWindowClick() {
    EtherWindow window(state_, this);
    platform::ui().runModal(window);
}

void MainForm::cmdDilaClick() {
    helpLine->settleFont();
    ModemForm window(ui->lblHelp, this);
    window.useSession(*session_);
    platform::ui().runModal(window);
}

void MainForm::ListVarClick() {
    // Uses the first four characters of the entry: "AB12 total" puts "MEM AB12" in the send box.
    // The command is only prepared, not sent, and without a current item the box keeps its text.
    if (QListWidgetItem *item = ui->ListVar->currentItem())
        ui->cmbSend->setEditText(QStringLiteral("MEM ") + item->text().left(4));
    ui->VarPicture->hide();
    ui->cmbSend->setFocus();
}

void MainForm::Command1Click() {
    // The callback reads state_.varPath, so the window must store the new folder there before
    // calling it. It then refreshes the shown path and the variable list while the window may
    // still be open.
    VarPath window(
        state_,
        [this] {
            ui->txtPath->setText(ShortPath(state_.varPath));
            LoadVariableList();
        },
        this);
    platform::ui().runModal(window);
}

} // namespace console
