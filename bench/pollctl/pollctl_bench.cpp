// Engine time of the polling control: one poll, a full sweep with the monitor shown,
// loading the monitor window, and the memory the control with its monitor adds.
// The poller library is an instant stand-in, so the figures are the control's own work.
#include "pollctl/shared.h"
#include "pollctl/tarnex.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" void instantvel58c_mode(int mode);

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

struct Control {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    pollctl::Tarnex *tarnex = new pollctl::Tarnex(host.get());
};

// Runs first, before anything else in the process has touched fonts, styles or windows.
// rss_added_MB is what the control and its shown, polled and painted monitor add to a
// process whose host window (with the usual widgets) is already on screen;
// rss_with_first_window_MB also counts the toolkit's one-time start of that first window.
void BM_ControlWithMonitorMemory(benchmark::State &state) {
    for (auto _ : state) {
        const long start = residentKiB();
        auto host = std::make_unique<QWidget>();
        host->resize(400, 300);
        new QLineEdit(QStringLiteral("text"), host.get());
        new QCheckBox(QStringLiteral("box"), host.get());
        new QPushButton(QStringLiteral("&Button"), host.get());
        host->show();
        QApplication::processEvents();
        const long before = residentKiB();
        auto *tarnex = new pollctl::Tarnex(host.get());
        tarnex->show();
        tarnex->ShowMonitor();
        tarnex->StartPolling();
        for (int i = 0; i < 254; ++i)
            tarnex->OnePolling();
        QApplication::processEvents();
        const long after = residentKiB();
        state.counters["rss_added_MB"] = double(after - before) / 1024.0;
        state.counters["rss_with_first_window_MB"] = double(after - start) / 1024.0;
    }
}
BENCHMARK(BM_ControlWithMonitorMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadMonitor(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<Control>();
        state.ResumeTiming();
        c->tarnex->LoadMonitor();
        state.PauseTiming();
        c.reset(); // the control's end unloads the window
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadMonitor)->Unit(benchmark::kMillisecond);

// mode 0: terminals that keep answering; mode 1: every poll rewrites its cell.
void BM_OnePolling(benchmark::State &state) {
    instantvel58c_mode(int(state.range(0)));
    Control c;
    c.tarnex->ShowMonitor();
    c.tarnex->StartPolling();
    int n = 0;
    for (auto _ : state) {
        c.tarnex->OnePolling();
        if (++n % 4096 == 0) {
            state.PauseTiming();
            QApplication::processEvents(); // painting is not engine time
            state.ResumeTiming();
        }
    }
    instantvel58c_mode(0);
}
BENCHMARK(BM_OnePolling)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 1..253 and 254: every address once, every cell rewritten on each sweep.
void BM_FullSweep254(benchmark::State &state) {
    instantvel58c_mode(1);
    Control c;
    c.tarnex->ShowMonitor();
    c.tarnex->setProperty("LastAddress", 253);
    c.tarnex->StartPolling();
    for (auto _ : state) {
        for (int i = 0; i < 254; ++i)
            c.tarnex->OnePolling();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    instantvel58c_mode(0);
}
BENCHMARK(BM_FullSweep254)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The control binds the instant stand-in instead of the simulated line.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string("./");
    folder = folder.substr(0, folder.rfind('/') + 1);
    setenv("MOXTREL_VEL58C_LIB", (folder + "libinstantvel58c.so").c_str(), 1);
    // The control's own work per poll, measured where the tick makes it.
    setenv("MOXTREL_POLL_THREAD", "0", 1);

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
