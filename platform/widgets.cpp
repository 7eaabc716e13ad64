/*
 * Adds behaviour to standard widgets: labels that report clicks, a help line following the mouse,
 * exclusive buttons and combo boxes that can show a text outside their list. HelpLine works as an
 * event filter: entering a registered control shows its text, and moving over the bare body clears
 * it. The first text shown also fixes the label's font size for good, so controls should be added
 * before then for their texts to count.
 */
#include "platform/widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <QMouseEvent>

namespace platform {

ClickLabel::ClickLabel(QWidget *parent) : QLabel(parent) {}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    // Letting go outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    QLabel::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

// The label is the parent, so the filter is deleted with it. Without mouse tracking, the body
// would get move events only while a button is held.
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
        if (it != texts_.constEnd()) {
            settleFont();
            label_->setText(*it);
        }
    }
    // Events are watched and never consumed, so the controls work as before.
    return false;
}

void HelpLine::settleFont() {
    if (smallestPixels_ <= 0)
        return;
    QFont font = label_->font();
    // pixelSize is -1 for a font set in points; QFontInfo then tells the size really used.
    const int largest = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const int room = label_->contentsRect().width() - 6;
    // From 14 with a smallest size of 10, the sizes 14 to 11 are measured. If 11 does not fit
    // either, 10 is taken unmeasured.
    for (int px = largest; px > smallestPixels_; --px) {
        font.setPixelSize(px);
        const QFontMetrics fm(font);
        // Shaping every text at every size is slow; a text's characters laid end to end
        // (kerning moves them by a pixel or two) tell which ones come near the edge, and
        // only those are measured.
        QHash<QChar, int> advance;
        const auto fits = [&](const QString &text) {
            int end = 0;
            for (QChar c : text) {
                auto known = advance.constFind(c);
                if (known == advance.constEnd())
                    known = advance.insert(c, fm.horizontalAdvance(c));
                end += *known;
            }
            // With a room of 200, a sum up to 180 passes at once; a larger one is measured
            // properly.
            return end <= room * 9 / 10 || fm.horizontalAdvance(text) <= room;
        };
        if (std::all_of(texts_.cbegin(), texts_.cend(), fits))
            break;
        font.setPixelSize(px - 1);
    }
    label_->setFont(font);
    // Zero marks the font as settled and makes later calls return at the start.
    smallestPixels_ = 0;
}

// The handlers keep copies of the list and the callback, but the buttons are bare pointers, so
// they must all live as long as any of them can be toggled.
void keepExclusive(const QList<QAbstractButton *> &buttons, const std::function<void(int)> &selected) {
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QAbstractButton *button = buttons.at(i);
        QObject::connect(button, &QAbstractButton::toggled, button, [buttons, selected, i](bool on) {
            if (!on)
                return;
            for (QAbstractButton *other : buttons) {
                if (other == buttons.at(i))
                    continue;
                // Blocking also hides the change from other listeners: nobody hears toggled from a
                // button unchecked here.
                const QSignalBlocker quiet(other);
                other->setChecked(false);
            }
            selected(static_cast<int>(i));
        });
        QObject::connect(button, &QAbstractButton::clicked, button, [button](bool checked) {
            // Clicking the selected button would leave none checked, so it is checked again,
            // silently, and the callback is not repeated.
            if (!checked) {
                const QSignalBlocker quiet(button);
                button->setChecked(true);
            }
        });
    }
}

void showComboText(QComboBox *list, const QString &text) {
    // MatchFixedString ignores case by itself, hence the second flag. The result is -1 when the
    // text is not in the list.
    const int at = list->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (list->isEditable()) {
        list->setCurrentIndex(at);
        // Must follow setCurrentIndex, which overwrites the edit field with the entry's text.
        list->setEditText(text);
        return;
    }
    // A fixed list shows its placeholder while no entry is selected.
    list->setPlaceholderText(at < 0 ? text : QString());
    list->setCurrentIndex(at);
}

} // namespace platform
