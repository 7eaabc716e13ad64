// The control polling 1..253 on the simulated line at 57600 baud with the line's time kept,
// its polls on their own thread and its monitor window shown, for ten seconds:
// - the sweep: wall time against the line time of its exchanges (target: within 5%);
// - the window: how late a 10 ms timer on the user-interface thread fires (target: at most
//   16 ms late at the 99th percentile).
// Prints the figures; fails when a target is missed.
#include "linklibs/binding.h"
#include "pollctl/tarnex.h"
#include "simulator/ostrelsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("MOXTREL_SIM_TIME", "1", 1);
    setenv("MOXTREL_POLL_THREAD", "1", 1);
    unsetenv("MOXTREL_SIM_WORLD");
    unsetenv("MOXTREL_VEL58C_LIB");
    QApplication app(argc, argv);
    ostrelsim_reset();
    auto &line = linklibs::Vel58c::instance();
    if (line.InitV58(1, 2, 254, 0) != 0 || line.ChgSpeedV58(57600) != 0) {
        std::fprintf(stderr, "the poller line did not open\n");
        return 1;
    }
    QWidget host;
    auto *tarnex = new pollctl::Tarnex(&host);
    tarnex->LoadMonitor();
    tarnex->setProperty("LastAddress", 253);
    tarnex->setProperty("FirstAddress", 1);
    // Shown, so the grid and the frame counts are painted as results come back.
    tarnex->ShowMonitor();

    std::vector<double> late;
    QElapsedTimer sinceLast;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        if (sinceLast.isValid())
            late.push_back(std::max(0.0, sinceLast.nsecsElapsed() / 1e6 - 10.0));
        sinceLast.restart();
    });

    const double line0 = ostrelsim_line_seconds();
    ostrelsim_clear_log();
    QElapsedTimer wall;
    wall.start();
    tarnex->StartPolling();
    probe.start(10);
    QTimer::singleShot(10000, &app, &QApplication::quit);
    app.exec();
    probe.stop();
    tarnex->StopPolling();
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double lineSeconds = ostrelsim_line_seconds() - line0;

    std::string log(ostrelsim_call_log(nullptr, 0) + 1, '\0');
    ostrelsim_call_log(log.data(), log.size());
    size_t polls = 0;
    for (size_t at = log.find("PollTerm("); at != std::string::npos; at = log.find("PollTerm(", at + 1))
        ++polls;

    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    const double p50 = late.empty() ? 0 : late[late.size() / 2];
    const double sweeps = polls / 254.0;
    const double overhead = seconds / lineSeconds - 1;
    std::printf("polling 1..253 + 254 at 57600 baud for %.2f s: %zu polls, %.2f sweeps, %.1f ms a sweep against "
                "%.1f ms of line time (%.2f%% more)\n",
                seconds, polls, sweeps, 1000 * seconds / sweeps, 1000 * lineSeconds / sweeps, 100 * overhead);
    std::printf("10 ms timer on the window's thread: %zu ticks, late by %.2f ms at the median, %.2f ms at the 99th "
                "percentile\n",
                late.size(), p50, p99);
    return overhead <= 0.05 && p99 <= 16 ? 0 : 1;
}
