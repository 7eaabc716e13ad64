/*
 * Turns a command line holding --rig into one rig run and its exit code, with no window.
 * runFromCommandLine first looks for --rig and hands back nothing when it is absent, so the caller
 * can carry on as usual. Otherwise it fills RunOptions from the arguments, builds the session, its
 * record and the log, and passes a SessionLine to runRig, whose result becomes the exit code. The
 * channel travels inside the options as plain values plus an open callback, so the settings are
 * read before the rig starts, but the line is opened only when that callback is called.
 */
#include "app/rigcli.h"

#include "rig/engine.h"
#include "rig/rigline.h"
#include "rig/sessionline.h"

#include "common/text.h"
#include "session/capture.h"
#include "state/channel.h"
#include "app/interrupt.h"
#include "session/sessionrecord.h"
#include "state/settings.h"
#include "app/settingschannel.h"
#include "session/session.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <string>

namespace rig {

const char kRigUsage[] =
    "  --rig FILE.lua     run a test rig without any window: a Lua program that checks the\n"
    "                     terminals' answers (see the manual page); progress on standard error;\n"
    "                     exit 0 when every case passed, 2 when a case failed, 1 when the rig\n"
    "                     cannot run; Ctrl+C stops it after the case in progress (exit 2).\n"
    "                     With it:\n"
    "    --junit FILE     write the cases as a JUnit XML report\n"
    "    --json FILE      write the cases as JSON lines (case, terminal, outcome, time, message)\n"
    "    --log LOGFILE    append every call of the rig as \"Capture to File\" does; - for stderr\n"
    "    --state FILE     skip the cases that passed in an earlier run with this file, and\n"
    "                     record the ones that pass (removed when every case passed)\n"
    "    --file PATH      a PC file or folder outside the rig's folder that the rig may use\n"
    "    --stop-at-failure  stop at the first case that fails\n"
    "    --case-time S    time limit of each case in seconds (default 300)\n"
    "    --rig-time S     time limit of the whole rig in seconds (default 3600)\n";

namespace {

void say(const std::string &text) {
    const std::string line = "moxtrel: " + common::visibleName(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

// Takes the text only if the whole of it is a number above 0 and at most 604800 (seven days). "90"
// gives 90, while "90s" fails on the leftover "s" and empty text fails because it reads as 0.
// Writing the test as !(value > 0) also turns away NaN, which value <= 0 would let through. On
// failure seconds keeps its former value.
bool readSeconds(const char *text, double &seconds) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (!end || *end || !(value > 0) || value > 7 * 86400)
        return false;
    seconds = value;
    return true;
}

// The channel of the settings file, opened as "/DEFCOM" opens it.
ChannelDefaults settingsChannel(session::Session &session, common::ComDeviceChoices &devices) {
    const console::Channel channel = console::readChannel(devices);
    const console::ChannelSettings &s = channel.settings;
    ChannelDefaults c;
    // Modes 0 to 8 except 7 count as known, so a stored 7 or 9 gives false. The text in why is set
    // either way and has meaning only when known is false.
    c.known = s.nDevice >= 0 && s.nDevice <= 8 && s.nDevice != 7;
    c.why = "its channel mode is unknown";
    c.mode = s.nDevice;
    c.port = s.nPort;
    c.baud = s.lBaud;
    c.parity = console::parityCode(s.parity, s.dataBits);
    c.terminal = channel.terminal();
    // The channel is copied into the callback but the session is held by reference, so the
    // callback must not be called once the session is gone.
    c.open = [&session, channel, terminal = c.terminal] {
        session.setAddress(terminal); // the record names the terminal of each call
        const session::CallResult r = console::openChannel(session, channel);
        return LineResult{r.function, r.result, r.reply, r.errorText};
    };
    return c;
}

} // namespace

std::optional<int> runFromCommandLine(int argc, char **argv) {
    int at = 0;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--rig"))
            at = i;
    // Index 0 is the program's own name, so 0 can stand for "not found".
    if (!at)
        return std::nullopt;
    RunOptions options;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        const bool hasValue = i + 1 < argc;
        // Taking a value moves i onto it, so the loop's own step then lands on the next option.
        // Without a following argument neither i nor the target changes.
        auto value = [&](std::string &into) {
            if (!hasValue)
                return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (!std::strcmp(option, "--rig")) {
            ok = value(options.rigPath);
        } else if (!std::strcmp(option, "--junit")) {
            ok = value(options.junitPath);
        } else if (!std::strcmp(option, "--json")) {
            ok = value(options.jsonPath);
        } else if (!std::strcmp(option, "--log")) {
            ok = value(logPath);
        } else if (!std::strcmp(option, "--state")) {
            ok = value(options.statePath);
        } else if (!std::strcmp(option, "--file")) {
            std::string path;
            ok = value(path);
            options.allowedPaths.push_back(path);
        } else if (!std::strcmp(option, "--stop-at-failure")) {
            options.stopAtFirstFailure = true;
        } else if (!std::strcmp(option, "--case-time") || !std::strcmp(option, "--rig-time")) {
            // The third character tells the two options apart: "--case-time" has 'c' there and
            // "--rig-time" has 'r'.
            double &limit = option[2] == 'c' ? options.caseSeconds : options.rigSeconds;
            // hasValue is tested first so that argv is not read past its last argument. A value
            // that readSeconds turns down ends in the same message as a missing one.
            ok = hasValue && readSeconds(argv[++i], limit);
        } else {
            say(std::string("--rig does not go with ") + option + " (see --help)");
            return 1;
        }
        if (!ok) {
            say(std::string(option) + " needs a value (see --help)");
            return 1;
        }
    }
    // Argument errors have already returned by here, so they need no application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Moxtrel"));
    const console::SettingsUntouched untouched; // a rig leaves the operator's settings as they were
    const console::InterruptStopsRun interrupt;
    options.stopRequested = &console::InterruptStopsRun::happened;
    session::Session session;
    common::ComDeviceChoices devices; // the run's mapping of the stored device
    options.channel = settingsChannel(session, devices);
    console::CaptureFile log;
    console::StampClock clock;
    // Declared after the session, log and clock it is given, so it is destroyed before them.
    console::SessionRecord record(session, log, clock);
    record.onCaptureStopped([](const QString &path, const QString &reason) {
        say(("the log " + path + " stopped: " + reason).toStdString());
    });
    // An empty logPath means no log was asked for. A log that cannot be opened ends the run with 1
    // before any case starts.
    if (logPath == "-") {
        log.useStream(fileno(stderr), "standard error");
    } else if (!logPath.empty() && !log.open(logPath)) {
        say("cannot write the log " + logPath + ": " + log.error());
        return 1;
    }
    console::applyStoredTimeOuts(session);
    SessionLine line(session);
    return runRig(line, options);
}

} // namespace rig
