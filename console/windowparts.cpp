/*
 * Makes the named controls of the set-up windows, attaches help texts to them and places the
 * window. Each maker gives its widget to the parent, which then owns and deletes it. The object
 * name set there is what addHelpTexts matches later, so the controls must exist before it runs.
 */
#include "console/windowparts.h"

#include "platform/widgets.h"

#include <QHash>

namespace console {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &toolTip) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!toolTip.isEmpty())
        b->setToolTip(toolTip);
    return b;
}

QLabel *makeResultLabel(QWidget *parent, const char *name, const QString &toolTip) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(40);
    l->setToolTip(toolTip);
    return l;
}

QLineEdit *makeTextBox(QWidget *parent, const char *name, int maxLength, const QString &toolTip) {
    auto *t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    // 0 keeps the limit QLineEdit starts with; passing it on would let nothing be typed.
    if (maxLength > 0)
        t->setMaxLength(maxLength);
    if (!toolTip.isEmpty())
        t->setToolTip(toolTip);
    return t;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption) {
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

void addHelpTexts(platform::HelpLine *helpLine, QWidget *window, std::span<const HelpText> texts) {
    // One walk over the window's controls, not a search through all of them for each text.
    QHash<QString, const char *> wanted;
    // When two texts name the same control, the later one replaces the earlier.
    for (const HelpText &h : texts)
        wanted.insert(QString::fromLatin1(h.control), h.text);
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const auto it = wanted.constFind(w->objectName());
        if (it == wanted.constEnd())
            continue;
        helpLine->add(w, QString::fromLatin1(*it));
        wanted.remove(w->objectName()); // the first control of a name takes the text
    }
}

void centreOver(QWidget *window, const QWidget *owner) {
    if (!owner)
        return;
    // The size must be settled before it is halved: an owner at left 100, 800 wide, and a window
    // 300 wide give 100 + 250 = 350.
    window->adjustSize();
    const QRect o = owner->geometry();
    window->move(o.left() + (o.width() - window->width()) / 2, o.top() + (o.height() - window->height()) / 2);
}

} // namespace console
