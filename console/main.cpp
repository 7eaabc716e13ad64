// Moxtrel: the operator console for data-collection terminals.
#include "console/headless.h"
#include "console/mainform.h"
#include "rig/rigcli.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {
const char kUsage[] =
    "Usage: moxtrel [/DEFCOM]\n"
    "  or:  moxtrel --script FILE.opx [--log LOGFILE]\n"
    "  or:  moxtrel --rig FILE.lua [--junit FILE] [--json FILE] [--log LOGFILE] [--state FILE]\n"
    "Operator console for data-collection terminals.\n\n"
    "  /DEFCOM            open the channel at start-up with the saved settings\n"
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
    "  MOXTREL_COM<n>                        device of serial port COM<n>, over the one chosen\n"
    "                                        in the settings dialog (default /dev/ttyS<n-1>)\n"
    "  MOXTREL_UDP=1                         the Ethernet mode sends UDP to the box at the address\n"
    "                                        and port of the IP window (default: the simulated box)\n";

// Without a display the toolkit aborts with advice that does not fit ("reinstalling the
// application may fix this problem"): say in one line what is missing and how to run.
const char kHowToRun[] = "run it under a virtual display (xvfb-run moxtrel), or run a command script "
                         "without a window (moxtrel --script FILE.opx)";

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
    std::optional<QByteArray> script; // the name's bytes as given: they need not be UTF-8
    QByteArray logPath; // bytes as given: never decoded on the way to the file system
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
            logPath = QByteArray(argv[++i]);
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
    if (!form.startUp(QApplication::arguments()))
        return 1;
    if (quitWhenIdle)
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
