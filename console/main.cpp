// Moxtrel: the operator console for data-collection terminals.
#include "console/headless.h"
#include "console/mainform.h"
#include "rig/rigcli.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {
const char kUsage[] =
    "Usage: moxtrel [/DEFCOM] [--type COMMAND | --click NAME]... [--screenshot FILE [--menu CONTROL]]\n"
    "  or:  moxtrel --script FILE.opx [--log LOGFILE]\n"
    "  or:  moxtrel --rig FILE.lua [--junit FILE] [--json FILE] [--log LOGFILE] [--state FILE]\n"
    "Operator console for data-collection terminals.\n\n"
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
    "  --script FILE.opx  run a command script without any window (no display needed) on the\n"
    "                     channel, mode and terminal of the settings file, opened as /DEFCOM\n"
    "                     opens it; prints each reply-log line and each viewed file's text on\n"
    "                     standard output; exit 0 when every row succeeded, 2 when a row failed\n"
    "                     (\"Error on executing script: [row: N ]\" on standard error) or Ctrl+C\n"
    "                     stopped it after the row in progress (\"Script stopped at row N\"),\n"
    "                     1 when the script cannot be read; FILE.opx is a regular file (at most\n"
    "                     16 MiB, rows of at most 4096 bytes), or /dev/stdin or /dev/fd/N for a\n"
    "                     pipe, read as rows arrive; control bytes print as escapes (\\x1b); the\n"
    "                     settings file is not written\n"
    "  --log LOGFILE      with --script: append every command sent, reply, terminal message\n"
    "                     and failed call to LOGFILE, one time-stamped line each, as the\n"
    "                     reply log's \"Capture to File\" writes them; \"-\" for standard error\n"
    ;
const char kUsageEnd[] =
    "  --help             show this help\n"
    "  --version          show the version\n\n"
    "Environment:\n"
    "  MOXTREL_DORVC_LIB, MOXTREL_VEL58C_LIB  link library files to load instead of\n"
    "                                         libdorvc.so / libvel58c.so beside the program\n"
    "  MOXTREL_SIM_WORLD                     world file of the simulated line\n"
    "  MOXTREL_COM<n>                        device of serial port COM<n> (default /dev/ttyS<n-1>)\n"
    "  MOXTREL_UDP=1                         the Ethernet mode sends UDP to the box at the address\n"
    "                                        and port of the IP window (default: the simulated box)\n";

// Without a display the toolkit aborts with advice that does not fit ("reinstalling the
// application may fix this problem"): say in one line what is missing and how to run.
const char kHowToRun[] = "run it under a virtual display (xvfb-run moxtrel) or without a window "
                         "(QT_QPA_PLATFORM=offscreen moxtrel --screenshot FILE)";

bool displayMissing() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return false;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QStringList startUpNotes;

// While the toolkit starts, its fatal error (a display that cannot be opened) ends the
// program with the one line instead of an abort and its notes; they are shown when it
// starts after all.
void startUpMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "moxtrel: cannot open the display \"%s\"; %s\n", qgetenv("DISPLAY").constData(),
                     kHowToRun);
        std::_Exit(1);
    }
    startUpNotes.append(qFormatLogMessage(type, context, text));
}

} // namespace

int main(int argc, char **argv) {
    if (const std::optional<int> rig = rig::runFromCommandLine(argc, argv))
        return *rig; // a test rig, without any window
    QString screenshot;
    bool wholeScreen = false; // the screenshot shows the screen, not only the main window
    QString menuOf;           // the control whose context menu the screenshot shows open
    // What the operator does once the window is up, in order: a command typed, or a click.
    struct Step {
        bool click;
        QString text;
    };
    std::vector<Step> steps;
    std::optional<QByteArray> script; // the name's bytes as given: they need not be UTF-8
    QString logPath;
    bool quitWhenIdle = false; // for start-up timing: end as soon as the window is up and idle
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            std::fputs(rig::kRigUsage, stdout);
            std::fputs(kUsageEnd, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("moxtrel %s\n", MOXTREL_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "--quit-when-idle"))
            quitWhenIdle = true;
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--screenshot-screen") && i + 1 < argc) {
            screenshot = QString::fromLocal8Bit(argv[++i]);
            wholeScreen = true;
        }
        if (!std::strcmp(argv[i], "--menu") && i + 1 < argc)
            menuOf = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--type") && i + 1 < argc)
            steps.push_back({false, QString::fromLocal8Bit(argv[++i])});
        if (!std::strcmp(argv[i], "--click") && i + 1 < argc)
            steps.push_back({true, QString::fromLocal8Bit(argv[++i])});
        if (!std::strcmp(argv[i], "--script")) {
            if (i + 1 >= argc) {
                std::fputs("moxtrel: --script needs the script file's name (see --help)\n", stderr);
                return 1;
            }
            script = QByteArray(argv[++i]);
        }
        if (!std::strcmp(argv[i], "--log")) {
            if (i + 1 >= argc) {
                std::fputs("moxtrel: --log needs the log file's name, or - for standard error (see --help)\n", stderr);
                return 1;
            }
            logPath = QString::fromLocal8Bit(argv[++i]);
        }
    }
    if (script) {
        // A script run has no window and no widget: a core application, no display of any kind.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Moxtrel"));
        return console::runScriptHeadless(*script, stdout, stderr, logPath);
    }
    if (!logPath.isEmpty()) {
        std::fputs("moxtrel: --log goes with --script; in the window, the reply log's menu captures (see --help)\n",
                   stderr);
        return 1;
    }
    if (displayMissing()) {
        std::fprintf(stderr, "moxtrel: no display to show the window on (DISPLAY is not set); %s\n", kHowToRun);
        return 1;
    }
    const QtMessageHandler usual = qInstallMessageHandler(startUpMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(usual);
    for (const QString &note : std::as_const(startUpNotes))
        std::fprintf(stderr, "%s\n", qPrintable(note));
    QApplication::setApplicationName(QStringLiteral("Moxtrel"));
    QApplication::setApplicationVersion(QStringLiteral(MOXTREL_VERSION));
    // Desktops match the window to the installed desktop entry, and its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOXTREL_APP_ID));
    console::MainForm form;
    if (!screenshot.isEmpty()) {
        // Offscreen there is nobody to close the settings dialog that start-up opens: close
        // each modal window as Esc would, then take the picture of the main window.
        auto *poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, screenshot, wholeScreen, menuOf] {
            if (!menuOf.isEmpty() && !QApplication::activeModalWidget()) {
                // The menu runs its own event loop: this timer fires again inside it, and
                // then the screen is taken where the window and the open menu lie.
                if (QWidget *menu = QApplication::activePopupWidget()) {
                    const QRect area = form.frameGeometry().united(menu->geometry());
                    const bool saved = form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                           .save(screenshot);
                    if (!saved)
                        std::fprintf(stderr, "moxtrel: cannot save the screenshot to %s\n", qPrintable(screenshot));
                    QApplication::exit(saved ? 0 : 1);
                    return;
                }
                auto *control = form.findChild<QWidget *>(menuOf);
                if (!control) {
                    std::fprintf(stderr, "moxtrel: --menu: the window has no control \"%s\"\n", qPrintable(menuOf));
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
                QString beside = screenshot;
                beside.insert(beside.lastIndexOf('.') > 0 ? beside.lastIndexOf('.') : beside.size(),
                              '-' + modal->objectName());
                modal->grab().save(beside);
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                return;
            }
            const bool saved = wholeScreen && form.screen() ? form.screen()->grabWindow(0).save(screenshot)
                                                            : form.grab().save(screenshot);
            if (!saved)
                std::fprintf(stderr, "moxtrel: cannot save the screenshot to %s\n", qPrintable(screenshot));
            QApplication::exit(saved ? 0 : 1);
        });
        poll->start(500);
    }
    if (!form.startUp(QApplication::arguments()))
        return 1;
    // As the operator types: the text into the command box, then Enter; or a click.
    for (const Step &step : steps) {
        if (step.click) {
            if (auto *button = form.findChild<QAbstractButton *>(step.text))
                button->click();
            else
                std::fprintf(stderr, "moxtrel: --click: the window has no button \"%s\"\n", qPrintable(step.text));
        } else if (auto *box = form.findChild<QComboBox *>(QStringLiteral("cmbSend"))) {
            box->setEditText(step.text);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &enter);
        }
    }
    if (quitWhenIdle)
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
