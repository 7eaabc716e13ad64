#include "platform/widgets.h"

#include <QEvent>
#include <QMouseEvent>

namespace platform {

ClickLabel::ClickLabel(QWidget *parent) : QLabel(parent) {}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

HelpLine::HelpLine(QLabel *helpLabel, QWidget *body) : QObject(helpLabel), label_(helpLabel), body_(body) {
    body_->setMouseTracking(true);
    body_->installEventFilter(this);
}

void HelpLine::add(QWidget *control, const QString &text) {
    texts_.insert(control, text);
    control->setAttribute(Qt::WA_Hover, true);
    control->installEventFilter(this);
}

bool HelpLine::eventFilter(QObject *watched, QEvent *event) {
    if (watched == body_) {
        if (event->type() == QEvent::MouseMove)
            label_->clear();
    } else if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
        auto it = texts_.constFind(watched);
        if (it != texts_.constEnd())
            label_->setText(*it);
    }
    return false;
}

} // namespace platform
