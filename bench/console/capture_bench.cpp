// Session capture on the window's thread: with the capture on, each captured line may cost
// at most 5 us beyond what the reply log costs without it, and 100,000 replies captured
// leave the process no larger (the log keeps 100 lines, the file is written as it goes).
//
// BM_SendAndLog/capture:0|1: SendCommand pressed on the instant simulated line, the reply
// rendered into the log, the command and the reply captured (two lines a press).
// capture_us_per_line = (time with capture - time without) / lines captured, both measured
// in alternating rounds so that drift of the machine falls on both alike.
#include "bench/console/consolebench.h"
#include "session/capture.h"
#include "mainwindow/mainform.h"
#include "state/settings.h"
#include "simulator/ostrelsim.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kPressesPerRound = 2000;

struct Console {
    QTemporaryDir folder;
    console::MainForm form;
    Console() {
        console::WriteSetting(console::setting::OptMode, 3);
        console::WriteSetting(console::setting::TermNumb, 1);
        form.startUp({QStringLiteral("moxtrel"), QStringLiteral("/DEFCOM")});
        form.findChild<QComboBox *>(QStringLiteral("cmbSend"))->setEditText(QStringLiteral("MEM 0100"));
    }
    QString file() const { return folder.path() + QStringLiteral("/session.log"); }
    double round(bool capture) {
        if (capture)
            form.captureFile().open(QFile::encodeName(file()).toStdString());
        else
            form.captureFile().close();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kPressesPerRound; ++i)
            form.cmdSendClick();
        QCoreApplication::processEvents(); // the log repaints once per round, as after a burst
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        form.captureFile().close();
        QFile::remove(file()); // each round starts on an empty file
        return seconds;
    }
};

void BM_CaptureCostPerLine(benchmark::State &state) {
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    Console c;
    c.round(true); // warm-up: the log full, the file system's caches warm
    c.round(false);
    double off = 0, on = 0;
    int rounds = 0;
    for (auto _ : state) {
        off += c.round(false);
        on += c.round(true);
        ++rounds;
    }
    const double lines = 2.0 * kPressesPerRound * rounds;
    state.counters["log_us_per_press"] = off * 1e6 / (kPressesPerRound * rounds);
    state.counters["capture_us_per_line"] = (on - off) * 1e6 / lines;
}
BENCHMARK(BM_CaptureCostPerLine)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HundredThousandRepliesCaptured(benchmark::State &state) {
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    Console c;
    c.form.captureFile().open(QFile::encodeName(c.file()).toStdString());
    for (int i = 0; i < 500; ++i) // the log at its 100 lines, the allocator settled
        c.form.cmdSendClick();
    QCoreApplication::processEvents();
    const long before = residentKilobytes();
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            c.form.cmdSendClick();
            if (i % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    const long after = residentKilobytes();
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_kb"] = static_cast<double>(after);
    state.counters["capture_mb"] = static_cast<double>(QFileInfo(c.file()).size()) / 1e6;
    c.form.captureFile().close();
}
BENCHMARK(BM_HundredThousandRepliesCaptured)->Unit(benchmark::kMillisecond)->Iterations(1);

// The line alone: time stamp, escape and one write, without the window.
void BM_CaptureLineWrite(benchmark::State &state) {
    QTemporaryDir folder;
    console::CaptureFile file;
    file.open(QFile::encodeName(folder.path() + QStringLiteral("/lines.log")).toStdString());
    console::StampClock clock;
    const std::string reply = "MEM 0100 48454C4C4F0A0000000000000000007F";
    for (auto _ : state)
        file.write(console::captureLine(clock.now(), 1, console::CaptureKind::Received, reply));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureLineWrite);

} // namespace

int main(int argc, char **argv) { return runConsoleBenchmarks(argc, argv); }
