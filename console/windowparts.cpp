#include "console/windowparts.h"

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

void centreOver(QWidget *window, const QWidget *owner) {
    if (!owner)
        return;
    window->adjustSize();
    const QRect o = owner->geometry();
    window->move(o.left() + (o.width() - window->width()) / 2, o.top() + (o.height() - window->height()) / 2);
}

} // namespace console
