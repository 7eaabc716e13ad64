// Small widgets every window uses: a label that is clicked and carries a tag, and the
// help line filter that writes a control's help text into the window's help label.
#pragma once

#include <QHash>
#include <QLabel>
#include <QList>
#include <QObject>
#include <functional>

class QAbstractButton;
class QComboBox;

namespace platform {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget *parent = nullptr);
    QString tag() const { return tag_; }
    void setTag(const QString &tag) { tag_ = tag; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString tag_;
};

// Moving the mouse over a registered control shows its text in the help label; moving
// over the window body (the `body` widget) clears it.
class HelpLine : public QObject {
    Q_OBJECT
public:
    HelpLine(QLabel *helpLabel, QWidget *body);
    void add(QWidget *control, const QString &text);
    QString textFor(const QWidget *control) const { return texts_.value(control); }
    // The label's font gets smaller, a pixel at a time down to `smallestPixels`, until the
    // longest text fits; settled when the first text is shown, or by settleFont.
    void shrinkToFit(int smallestPixels) { smallestPixels_ = smallestPixels; }
    void settleFont();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label_;
    QWidget *body_;
    QHash<const QObject *, QString> texts_;
    int smallestPixels_ = 0; // 0: the font is left alone, or has been settled
};

// Option buttons kept exclusive by hand (their own exclusivity off, so code can clear them
// all): selecting one clears the others quietly, and a click on the selected one leaves it
// selected. `selected` runs with the button's position in the list each time one becomes
// selected, by a click or from code.
void keepExclusive(const QList<QAbstractButton *> &buttons, const std::function<void(int)> &selected);

// Shows `text` in a list box: selects the entry holding it, or, when none does, shows the
// text with no entry selected.
void showComboText(QComboBox *list, const QString &text);

} // namespace platform
