// Captions that fit: a window laid out at a fixed size clips a caption that is wider than
// its control in the fonts in use. expectTextsFit walks every label, button and check box
// (option buttons included) of a window, shown or not, and adds a test failure naming each
// control whose text does not fit the rectangle the style draws it in.
#pragma once

class QWidget;

namespace testsupport {

void expectTextsFit(QWidget *window);

// Columns of a listing or a dump line up only when every printable character has one
// advance in the widget's font, whatever the font calls itself: adds a failure per
// character that stands out.
void expectOneAdvance(const QWidget *widget);

} // namespace testsupport
