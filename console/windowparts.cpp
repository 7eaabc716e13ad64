#include "console/windowparts.h"

#include "platform/widgets.h"

#include <QVariant>
#include <QWidget>

namespace console {

void addHelpTexts(platform::HelpLine *helpLine, QWidget *window) {
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QVariant text = w->property(kHelpTextProperty);
        if (text.isValid())
            helpLine->add(w, text.toString());
    }
}

Follow followOf(const QWidget *control, QStringList *unknown) {
    Follow follow;
    const QString words = control->property(kFollowsProperty).toString();
    for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("right"))
            follow.right = true;
        else if (word == QLatin1String("down"))
            follow.down = true;
        else if (word == QLatin1String("wider"))
            follow.wider = true;
        else if (word == QLatin1String("taller"))
            follow.taller = true;
        else if (unknown)
            unknown->append(control->objectName() + QLatin1Char(':') + word);
    }
    return follow;
}

QRect followGrowth(QRect laidOut, const Follow &follow, QSize extra) {
    laidOut.translate(follow.right ? extra.width() : 0, follow.down ? extra.height() : 0);
    laidOut.setSize(laidOut.size() +
                    QSize(follow.wider ? extra.width() : 0, follow.taller ? extra.height() : 0));
    return laidOut;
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
