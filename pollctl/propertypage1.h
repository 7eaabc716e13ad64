// PropertyPage1: the design-time page of a Tarnex. It moves values between its boxes and
// the selected control by property name, through the control's own setters.
//
// Rows the control does not publish by that name: "ShowMonitor" is the monitor window's
// visibility (read from FormWidth, written by ShowMonitor/HideMonitor), "PollsPerStep"
// shows the read-only PollsPerTimerPeriod and is never written, "TimeStep" shows the field
// TimerInterval and is not offered for change (StartPolling always sets it to 50).
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class PropertyPage1;
}

namespace pollctl {

class PropertyPage1 : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPage1(QObject *control, QWidget *parent = nullptr);
    ~PropertyPage1() override;

    // The designer's calls: a new selection is read, the page applied to it.
    void SelectionChanged();
    void ApplyChanges();
    bool Changed() const { return changed_; }

signals:
    void changedChanged(bool changed);

private:
    void markChanged();
    void setChanged(bool changed);

    std::unique_ptr<Ui::PropertyPage1> ui;
    QPointer<QObject> control_;
    bool changed_ = false;
    bool reading_ = false;
};

} // namespace pollctl
