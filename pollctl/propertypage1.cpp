/*
 * Copies a control's properties into edit boxes and writes the changed ones back when applied.
 * SelectionChanged fills the boxes, an edit sets the changed flag through markChanged, and
 * ApplyChanges writes the values and clears the flag. With no control, or one deleted meanwhile,
 * reading and applying do nothing.
 */
#include "pollctl/propertypage1.h"

#include "common/numbers.h"
#include "platform/desktop.h"
#include "pollctl/shared.h"
#include "ui_propertypage1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVariant>

namespace pollctl {

namespace {
int wholeNumber(const QLineEdit *box) { return common::readWholeNumber(box->text().toLatin1().toStdString()); }
} // namespace

PropertyPage1::PropertyPage1(QObject *control, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::PropertyPage1>()), control_(control) {
    setFont(platform::formFont());
    // The control's timer step is fixed: StartPolling sets it to 50 whatever the page writes,
    // so its row is disabled in the form.
    ui->setupUi(this);
    // A change from code counts as a click does.
    connect(ui->chkShowMonitor, &QCheckBox::toggled, this, &PropertyPage1::markChanged);
    for (QLineEdit *box :
         {ui->txtPollsPerStep, ui->txtTimeStep, ui->txtLastAddress, ui->txtFirstAddress, ui->txtSpeed,
          ui->txtComPort})
        connect(box, &QLineEdit::textChanged, this, &PropertyPage1::markChanged);
    // The boxes are already connected here; reading_ keeps this first fill from counting as an
    // edit.
    SelectionChanged();
}

PropertyPage1::~PropertyPage1() = default;

void PropertyPage1::SelectionChanged() {
    if (!control_)
        return;
    reading_ = true;
    const short width = control_->property("FormWidth").value<short>();
    // A width of 999 stands for a window not shown, so the box is then clear.
    ui->chkShowMonitor->setChecked(width != kHiddenMonitorSize);
    ui->txtPollsPerStep->setText(control_->property("PollsPerTimerPeriod").toString());
    ui->txtTimeStep->setText(control_->property("TimerInterval").toString());
    ui->txtLastAddress->setText(control_->property("LastAddress").toString());
    ui->txtFirstAddress->setText(control_->property("FirstAddress").toString());
    ui->txtSpeed->setText(control_->property("Speed").toString());
    ui->txtComPort->setText(control_->property("ComPort").toString());
    reading_ = false;
    setChanged(false);
}

void PropertyPage1::ApplyChanges() {
    if (!control_)
        return;
    QMetaObject::invokeMethod(control_, ui->chkShowMonitor->isChecked() ? "ShowMonitor" : "HideMonitor");
    // Each address is checked against the other one in force. Going from 1-50 to 100-150, 150
    // passes first and 100 then lies below it; the other way round 100 would be refused against
    // 50.
    control_->setProperty("LastAddress", wholeNumber(ui->txtLastAddress));
    control_->setProperty("FirstAddress", wholeNumber(ui->txtFirstAddress));
    // Speed goes before ComPort: setting the port clears lineReady, and the speed setter ignores
    // values without it.
    control_->setProperty("Speed", wholeNumber(ui->txtSpeed));
    control_->setProperty("ComPort", wholeNumber(ui->txtComPort));
    setChanged(false);
}

void PropertyPage1::markChanged() {
    if (!reading_)
        setChanged(true);
}

void PropertyPage1::setChanged(bool changed) {
    // Typing several characters thus emits changedChanged(true) once.
    if (changed == changed_)
        return;
    changed_ = changed;
    emit changedChanged(changed);
}

} // namespace pollctl
