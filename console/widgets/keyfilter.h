// Key handling shared by the console's windows: a handler that sees a widget's key
// presses before the widget does, and the character code a key press types.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

namespace console {

// Hands the key presses of one widget to a handler; true from the handler swallows the key.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject *parent, std::function<bool(QKeyEvent *)> handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<bool(QKeyEvent *)> handler_;
};

// Installs a KeyPressFilter owned by the widget.
void onKeyPress(QWidget *widget, std::function<bool(QKeyEvent *)> handler);

// The character code a key press types: its text, or for Ctrl with a letter or [ \\ ] ^ _
// (where the platform may give no control text) that control code. -1 for no character
// (arrows, function keys and the like, which move the caret or the focus as usual).
int typedCode(const QKeyEvent *event);

// Backspace and the digits "0" to "9": what a number box lets through.
bool isDigitKey(int keyAscii);
// Swallows every other character typed into a text box; moving keys pass as usual.
void filterDigitKeys(QWidget *box);

// Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+A and Ctrl+Z: copy, paste, cut, select all and undo in a text
// box, as everywhere on the desktop; every other Ctrl+letter types its control code.
bool isEditingShortcut(const QKeyEvent *event);

// A one-line box shows each control character (codes 0 to 31 and 127) as its control
// picture, so the operator sees what will go out; visibleControls makes that form and
// withControls turns it back into the characters themselves. The pictures are no Latin-1
// characters, so no text that can go out is lost in the round trip.
QString visibleControls(QString text);
QString withControls(QString text);

} // namespace console
