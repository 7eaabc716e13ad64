// A rig of one command check on each of 250 terminals, on the instant simulated line: the
// engine (Lua, the case, the reports) may add at most 0.2 ms a case beyond the line's
// calls, and memory must stay flat over 100,000 cases.
//
// engine_us_per_case = (rig run - the same SetTerminal and SendCommand calls made straight
// on the session) / cases. rss_*_kb: the resident size when the 1,000th, 10,000th and
// 100,000th case is reported.
#include "rig/engine.h"
#include "rig/sessionline.h"

#include "session/session.h"
#include "simulator/ostrelsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kTerminals = 250;

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string world() {
    std::string text;
    for (int a = 1; a <= kTerminals; ++a)
        text += "terminal " + std::to_string(a) + "\n";
    return text;
}

std::string writeRig(const QTemporaryDir &dir, int rounds) {
    const std::string path = dir.filePath(QStringLiteral("bench.lua")).toStdString();
    std::ofstream(path) << "for round = 1, " << rounds << " do\n"
                        << "  each_terminal{\"1-" << kTerminals << "\", name = \"echo\", function(t)\n"
                        << "    expect(command(\"ECHO \" .. t), \"^\" .. t .. \"$\", \"echo\")\n"
                        << "  end}\n"
                        << "end\n";
    return path;
}

// The progress stream: counts the cases reported and samples the resident size at some.
struct Progress {
    long lines = 0;
    long at1k = 0, at10k = 0, at100k = 0;
};
ssize_t progressWrite(void *cookie, const char *bytes, size_t size) {
    auto *p = static_cast<Progress *>(cookie);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n')
            continue;
        ++p->lines;
        if (p->lines == 1000)
            p->at1k = residentKilobytes();
        else if (p->lines == 10000)
            p->at10k = residentKilobytes();
        else if (p->lines == 100000)
            p->at100k = residentKilobytes();
    }
    return static_cast<ssize_t>(size);
}

std::FILE *progressStream(Progress &p) {
    cookie_io_functions_t io{};
    io.write = progressWrite;
    return fopencookie(&p, "w", io);
}

rig::RunOptions optionsFor(const std::string &rigPath, const QTemporaryDir &dir, std::FILE *err) {
    rig::RunOptions o;
    o.rigPath = rigPath;
    o.channel = {true, 1, 1, 57600, 0, 1, {}, {}};
    o.junitPath = dir.filePath(QStringLiteral("bench.xml")).toStdString();
    o.jsonPath = dir.filePath(QStringLiteral("bench.json")).toStdString();
    o.err = err;
    return o;
}

void BM_Rig250TerminalsOneCheckEach(benchmark::State &state) {
    QTemporaryDir dir;
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    ostrelsim_load_world_text(world().c_str());
    const std::string rig = writeRig(dir, 1);
    Progress progress;
    std::FILE *err = progressStream(progress);
    const rig::RunOptions options = optionsFor(rig, dir, err);
    session::Session s;
    rig::SessionLine line(s);
    double rigSeconds = 0, lineSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (rig::runRig(line, options) != 0)
            state.SkipWithError("the rig failed");
        rigSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // The line's share: the same calls straight on the session.
        clock.restart();
        s.initComm(1, session::ChannelMode::Vel58New, 57600, 0);
        for (int a = 1; a <= kTerminals; ++a) {
            benchmark::DoNotOptimize(s.setTerminal(a));
            benchmark::DoNotOptimize(s.sendCommand("ECHO " + std::to_string(a)));
        }
        s.exitComm();
        lineSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        ostrelsim_clear_log();
    }
    const double cases = static_cast<double>(state.iterations()) * kTerminals;
    state.counters["engine_us_per_case"] = (rigSeconds - lineSeconds) / cases * 1e6;
    state.counters["rig_us_per_case"] = rigSeconds / cases * 1e6;
    state.counters["line_us_per_case"] = lineSeconds / cases * 1e6;
    std::fclose(err);
}
BENCHMARK(BM_Rig250TerminalsOneCheckEach)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Rig100000CasesMemory(benchmark::State &state) {
    QTemporaryDir dir;
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    ostrelsim_load_world_text(world().c_str());
    const std::string rig = writeRig(dir, 100000 / kTerminals);
    for (auto _ : state) {
        Progress progress;
        std::FILE *err = progressStream(progress);
        session::Session s;
        rig::SessionLine line(s);
        if (rig::runRig(line, optionsFor(rig, dir, err)) != 0)
            state.SkipWithError("the rig failed");
        std::fclose(err);
        ostrelsim_clear_log(); // the simulator's own call log is no part of the rig
        state.counters["cases"] = static_cast<double>(progress.lines - 1); // less the summary line
        state.counters["rss_at_1k_kb"] = static_cast<double>(progress.at1k);
        state.counters["rss_at_10k_kb"] = static_cast<double>(progress.at10k);
        state.counters["rss_at_100k_kb"] = static_cast<double>(progress.at100k);
        state.counters["growth_10k_to_100k_kb"] = static_cast<double>(progress.at100k - progress.at10k);
    }
}
BENCHMARK(BM_Rig100000CasesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
