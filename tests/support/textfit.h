// Captions that fit: a window laid out at a fixed size clips a caption that is wider than
// its control in the fonts in use. expectTextsFit walks every label, button and check box
// (option buttons included) of a window, shown or not, and adds a test failure naming each
// control whose text does not fit the rectangle the style draws it in.
#pragma once

class QWidget;

namespace testsupport {

void expectTextsFit(QWidget *window);

} // namespace testsupport
