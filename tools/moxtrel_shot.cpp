// moxtrel-shot: the console's main window driven from the command line, for pictures of it
// and for tests that need a window run as its own process. It types commands and clicks
// buttons as an operator would, closes the modal windows on the way and saves a picture.
// scripts/screenshot and scripts/run use it; it is not part of the installed program.
#include "console/mainform.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: moxtrel-shot [/DEFCOM] [--type COMMAND | --click NAME]... [--screenshot FILE [--menu CONTROL]]\n"
    "The console's main window, driven as an operator would drive it.\n\n"
    "  /DEFCOM            open the channel at start-up with the saved settings\n"
    "  --type COMMAND     once the window is up, type COMMAND into the command box and\n"
    "                     press Enter (may be given several times)\n"
    "  --click NAME       once the window is up, click its button or box of that name\n"
    "                     (cmdInit, chkMonitor, ...; in order with --type)\n"
    "  --screenshot FILE  save a picture of the main window once it is up, then quit\n"
    "                     (a modal window on the way is saved as FILE-Name.png and closed)\n"
    "  --screenshot-screen FILE  the same with a picture of the whole screen, every window\n"
    "                     where it opened\n"
    "  --menu CONTROL     with --screenshot: open the context menu of the named control\n"
    "                     (lstReply) first; the picture is taken from the screen, menu included\n"
    "  --help             show this help\n";

// What the operator does once the window is up, in order: a command typed, or a click.
struct Step {
    bool click;
    QString text;
};

struct Options {
    QString screenshot;
    bool wholeScreen = false; // the screenshot shows the screen, not only the main window
    QString menuOf;           // the control whose context menu the screenshot shows open
    std::vector<Step> steps;
};

bool save(const QPixmap &picture, const QString &file) {
    if (picture.save(file))
        return true;
    std::fprintf(stderr, "moxtrel-shot: cannot save the screenshot to %s\n", qPrintable(file));
    return false;
}

// One look at the window: a modal window on the way is saved and closed; once none is left
// the menu is opened, or the picture taken and the program ended.
void takeTurn(console::MainForm &form, const Options &o) {
    if (!o.menuOf.isEmpty() && !QApplication::activeModalWidget()) {
        // The menu runs its own event loop: this timer fires again inside it, and then the
        // screen is taken where the window and the open menu lie.
        if (QWidget *menu = QApplication::activePopupWidget()) {
            const QRect area = form.frameGeometry().united(menu->geometry());
            QApplication::exit(
                save(form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), o.screenshot) ? 0 : 1);
            return;
        }
        auto *control = form.findChild<QWidget *>(o.menuOf);
        if (!control) {
            std::fprintf(stderr, "moxtrel-shot: --menu: the window has no control \"%s\"\n", qPrintable(o.menuOf));
            QApplication::exit(1);
            return;
        }
        auto *area = qobject_cast<QAbstractScrollArea *>(control);
        QWidget *target = area ? area->viewport() : control;
        const QPoint at(target->width() * 2 / 3, target->height() / 4);
        QTimer::singleShot(0, target, [target, at] {
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &click);
        });
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // A picture of each such window too, beside the main one: NAME-ObjectName.png.
        QString beside = o.screenshot;
        beside.insert(beside.lastIndexOf('.') > 0 ? beside.lastIndexOf('.') : beside.size(), '-' + modal->objectName());
        modal->grab().save(beside);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    const QPixmap picture = o.wholeScreen && form.screen() ? form.screen()->grabWindow(0) : form.grab();
    QApplication::exit(save(picture, o.screenshot) ? 0 : 1);
}

// As the operator types: the text into the command box, then Enter; or a click.
void perform(console::MainForm &form, const std::vector<Step> &steps) {
    for (const Step &step : steps) {
        if (step.click) {
            if (auto *button = form.findChild<QAbstractButton *>(step.text))
                button->click();
            else
                std::fprintf(stderr, "moxtrel-shot: --click: the window has no button \"%s\"\n", qPrintable(step.text));
        } else if (auto *box = form.findChild<QComboBox *>(QStringLiteral("cmbSend"))) {
            box->setEditText(step.text);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            o.screenshot = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--screenshot-screen") && i + 1 < argc) {
            o.screenshot = QString::fromLocal8Bit(argv[++i]);
            o.wholeScreen = true;
        }
        if (!std::strcmp(argv[i], "--menu") && i + 1 < argc)
            o.menuOf = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--type") && i + 1 < argc)
            o.steps.push_back({false, QString::fromLocal8Bit(argv[++i])});
        if (!std::strcmp(argv[i], "--click") && i + 1 < argc)
            o.steps.push_back({true, QString::fromLocal8Bit(argv[++i])});
    }
    QApplication app(argc, argv);
    // The program's own names: the same settings file and folders as moxtrel.
    QApplication::setApplicationName(QStringLiteral("Moxtrel"));
    QApplication::setApplicationVersion(QStringLiteral(MOXTREL_VERSION));
    console::MainForm form;
    if (!o.screenshot.isEmpty()) {
        // Offscreen there is nobody to close the settings dialog that start-up opens: close
        // each modal window as Esc would, then take the picture of the main window.
        auto *poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, &o] { takeTurn(form, o); });
        poll->start(500);
    }
    if (!form.startUp(QApplication::arguments()))
        return 1;
    perform(form, o.steps);
    return app.exec();
}
