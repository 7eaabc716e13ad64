#include "platform/widgets.h"

#include <QAbstractButton>
#include <QComboBox>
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

void keepExclusive(const QList<QAbstractButton *> &buttons, const std::function<void(int)> &selected) {
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QAbstractButton *button = buttons.at(i);
        QObject::connect(button, &QAbstractButton::toggled, button, [buttons, selected, i](bool on) {
            if (!on)
                return;
            for (QAbstractButton *other : buttons) {
                if (other == buttons.at(i))
                    continue;
                const QSignalBlocker quiet(other);
                other->setChecked(false);
            }
            selected(static_cast<int>(i));
        });
        QObject::connect(button, &QAbstractButton::clicked, button, [button](bool checked) {
            if (!checked) {
                const QSignalBlocker quiet(button);
                button->setChecked(true);
            }
        });
    }
}

void showComboText(QComboBox *list, const QString &text) {
    const int at = list->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (list->isEditable()) {
        list->setCurrentIndex(at);
        list->setEditText(text);
        return;
    }
    // A fixed list shows its placeholder while no entry is selected.
    list->setPlaceholderText(at < 0 ? text : QString());
    list->setCurrentIndex(at);
}

} // namespace platform
