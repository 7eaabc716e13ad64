/*
 * Paints one cell from its two stored colours, the background first and the text over it. Each
 * setter asks for a repaint only when the colour differs, so a repeated poll result costs no
 * painting.
 */
#include "pollctl/termcell.h"

#include "pollctl/statustable.h"

#include <QPainter>

namespace pollctl {

TermCell::TermCell(int index, QWidget *parent)
    : platform::ClickLabel(parent), index_(index), text_(colour::lightYellow), back_(colour::grey) {}

void TermCell::setTextColour(uint32_t colour) {
    if (colour == text_)
        return;
    text_ = colour;
    update();
}

void TermCell::setBackColour(uint32_t colour) {
    if (colour == back_)
        return;
    back_ = colour;
    update();
}

void TermCell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(back_));
    p.setPen(QColor::fromRgb(text_));
    p.drawText(contentsRect(), int(alignment()), text());
}

} // namespace pollctl
