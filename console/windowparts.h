// Small pieces the console's windows share: what a window's form says of its controls (help
// line texts, how a control follows the window as it grows), and the placing of a window over
// the main window.
#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

class QWidget;

namespace platform {
class HelpLine;
}

namespace console {

// What a window's form says of a control, in dynamic properties of the control: its help line
// text, and how it follows the window as it grows past its laid-out size.
inline constexpr char kHelpTextProperty[] = "helpText";
inline constexpr char kFollowsProperty[] = "follows";

// Registers the help text of each of the window's controls whose form gives one (an empty
// text too: the help line clears over that control).
void addHelpTexts(platform::HelpLine *helpLine, QWidget *window);

// A control moves right or down by the growth, or grows by it. The form's words, any of
// "right", "down", "wider", "taller", apart by blanks.
struct Follow {
    bool right = false;
    bool down = false;
    bool wider = false;
    bool taller = false;
    bool any() const { return right || down || wider || taller; }
};
// The control's follow from its form. A word it does not know goes to `unknown` (and the
// rest of its words still count), so a misspelt form is caught by a test, not ignored.
Follow followOf(const QWidget *control, QStringList *unknown = nullptr);
// Where a control laid out at `laidOut` stands once the window is `extra` larger.
QRect followGrowth(QRect laidOut, const Follow &follow, QSize extra);

// Centres the window over its owner (top = owner top + (owner height - own height) / 2).
void centreOver(QWidget *window, const QWidget *owner);

} // namespace console
