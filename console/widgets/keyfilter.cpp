#include "widgets/keyfilter.h"

#include <QKeyEvent>
#include <QWidget>

namespace console {

KeyPressFilter::KeyPressFilter(QObject *parent, std::function<bool(QKeyEvent *)> handler)
    : QObject(parent), handler_(std::move(handler)) {}

bool KeyPressFilter::eventFilter(QObject *, QEvent *event) {
    return event->type() == QEvent::KeyPress && handler_(static_cast<QKeyEvent *>(event));
}

void onKeyPress(QWidget *widget, std::function<bool(QKeyEvent *)> handler) {
    widget->installEventFilter(new KeyPressFilter(widget, std::move(handler)));
}

namespace {
// Keys that type no character: they move the caret, edit or change the focus as usual.
bool typesNothing(const QKeyEvent *event) {
    const int key = event->key();
    return key >= Qt::Key_Escape && key != Qt::Key_Escape && key != Qt::Key_Backspace &&
           key != Qt::Key_Return && key != Qt::Key_Enter;
}
} // namespace

int typedCode(const QKeyEvent *event) {
    if (typesNothing(event))
        return -1;
    const QString text = event->text();
    const bool oneLatin1 = text.size() == 1 && text.at(0).unicode() < 256;
    if (oneLatin1 && (text.at(0).unicode() < 32 || text.at(0).unicode() == 127))
        return text.at(0).unicode();
    // Ctrl with a letter (or [ \\ ] ^ _) is that control code, whatever text the platform
    // attaches to it; Shift does not change it.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods == Qt::ControlModifier) {
        const int key = event->key();
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return key - Qt::Key_A + 1;
        switch (key) {
        case Qt::Key_BracketLeft:
            return 27;
        case Qt::Key_Backslash:
            return 28;
        case Qt::Key_BracketRight:
            return 29;
        case Qt::Key_AsciiCircum:
            return 30;
        case Qt::Key_Underscore:
            return 31;
        default:
            break;
        }
    }
    return oneLatin1 ? text.at(0).unicode() : -1;
}

bool isEditingShortcut(const QKeyEvent *event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_A:
    case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

namespace {
constexpr char16_t kFirstPicture = 0x2400; // SYMBOL FOR NULL; code n is 0x2400 + n
constexpr char16_t kDeletePicture = 0x2421;
} // namespace

QString visibleControls(QString text) {
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 32)
            c = QChar(char16_t(kFirstPicture + u));
        else if (u == 127)
            c = QChar(kDeletePicture);
    }
    return text;
}

QString withControls(QString text) {
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= kFirstPicture && u < kFirstPicture + 32)
            c = QChar(char16_t(u - kFirstPicture));
        else if (u == kDeletePicture)
            c = QChar(char16_t(127));
    }
    return text;
}

bool isDigitKey(int keyAscii) {
    return keyAscii == 8 || (keyAscii >= '0' && keyAscii <= '9');
}

void filterDigitKeys(QWidget *box) {
    onKeyPress(box, [](QKeyEvent *event) {
        const int code = typedCode(event);
        return code >= 0 && !isDigitKey(code);
    });
}

} // namespace console
