/*
 * Fills a set of boxes from the control's properties and writes them back on request. The
 * constructor builds the rows and ends in SelectionChanged, which reads the control while reading_
 * is up; later edits reach setChanged through markChanged, and ApplyChanges puts the values back
 * and lowers the mark again. control_ is a QPointer, so once the control is deleted both calls
 * return without doing anything.
 */
#include "pollctl/propertypage1.h"

#include "common/numbers.h"
#include "platform/desktop.h"
#include "pollctl/shared.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

namespace pollctl {

namespace {
int wholeNumber(const QLineEdit *box) { return common::readWholeNumber(box->text().toLatin1().toStdString()); }
} // namespace

PropertyPage1::PropertyPage1(QObject *control, QWidget *parent) : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("PropertyPage1"));
    setWindowTitle(QStringLiteral("PropertyPage1"));
    setFont(platform::formFont());
    setFixedSize(220, 190);
    chkShowMonitor = new QCheckBox(QStringLiteral("ShowMonitor"), this);
    chkShowMonitor->setObjectName(QStringLiteral("chkShowMonitor"));
    chkShowMonitor->setGeometry(8, 6, 200, 20);
    txtPollsPerStep = addRow("txtPollsPerStep", "lblPollsPerStep", "PollsPerStep:", "20", 1);
    txtTimeStep = addRow("txtTimeStep", "lblTimeStep", "TimeStep (ms):", "50", 2);
    txtLastAddress = addRow("txtLastAddress", "lblLastAddress", "LastAddress:", "254", 3);
    txtFirstAddress = addRow("txtFirstAddress", "lblFirstAddress", "FirstAddress:", "1", 4);
    txtSpeed = addRow("txtSpeed", "lblSpeed", "Speed:", "57600", 5);
    txtComPort = addRow("txtComPort", "lblComPort", "ComPort:", "1", 6);
    // The control's timer step is fixed: StartPolling sets it to 50 whatever the page writes.
    txtTimeStep->setEnabled(false);
    findChild<QLabel *>(QStringLiteral("lblTimeStep"))->setEnabled(false);
    // A change from code counts as a click does.
    connect(chkShowMonitor, &QCheckBox::toggled, this, &PropertyPage1::markChanged);
    SelectionChanged();
}

// Rows lie 26 pixels apart below the check box: row 1 starts at 32, row 6 at 162 and ends at 182,
// inside the page's 190. The initial text stays in view when there is no control to read.
QLineEdit *PropertyPage1::addRow(const char *box, const char *label, const char *caption, const char *initial,
                                 int row) {
    auto *l = new QLabel(QLatin1String(caption), this);
    l->setObjectName(QLatin1String(label));
    l->setGeometry(8, 6 + 26 * row, 100, 20);
    auto *t = new QLineEdit(QLatin1String(initial), this);
    t->setObjectName(QLatin1String(box));
    t->setGeometry(112, 6 + 26 * row, 100, 20);
    connect(t, &QLineEdit::textChanged, this, &PropertyPage1::markChanged);
    return t;
}

void PropertyPage1::SelectionChanged() {
    if (!control_)
        return;
    // setChecked and setText emit their signals at once, so without this flag the filling would
    // count as an edit.
    reading_ = true;
    const short width = control_->property("FormWidth").value<short>();
    chkShowMonitor->setChecked(width != kHiddenMonitorSize);
    txtPollsPerStep->setText(control_->property("PollsPerTimerPeriod").toString());
    txtTimeStep->setText(control_->property("TimerInterval").toString());
    txtLastAddress->setText(control_->property("LastAddress").toString());
    txtFirstAddress->setText(control_->property("FirstAddress").toString());
    txtSpeed->setText(control_->property("Speed").toString());
    txtComPort->setText(control_->property("ComPort").toString());
    reading_ = false;
    setChanged(false);
}

void PropertyPage1::ApplyChanges() {
    if (!control_)
        return;
    QMetaObject::invokeMethod(control_, chkShowMonitor->isChecked() ? "ShowMonitor" : "HideMonitor");
    // The setters check one bound against the other: from 1 to 50, a move to 60 to 100 needs 100
    // in place before 60 is accepted.
    control_->setProperty("LastAddress", wholeNumber(txtLastAddress));
    control_->setProperty("FirstAddress", wholeNumber(txtFirstAddress));
    // Speed goes before ComPort because setComPort clears lineReady, and setSpeed ignores its
    // value while that is false.
    control_->setProperty("Speed", wholeNumber(txtSpeed));
    control_->setProperty("ComPort", wholeNumber(txtComPort));
    setChanged(false);
}

void PropertyPage1::markChanged() {
    if (!reading_)
        setChanged(true);
}

void PropertyPage1::setChanged(bool changed) {
    if (changed == changed_)
        return;
    changed_ = changed;
    emit changedChanged(changed);
}

} // namespace pollctl
