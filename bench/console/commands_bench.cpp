// The reply log sits on the user-interface thread: rendering a dump line must cost well under
// a microsecond (2 million lines a second), and 10,000 replies through AddToList into the
// 100-line log must take under 100 ms in all without the process growing.
#include "bench/console/consolebench.h"
#include "console/mainform.h"
#include "rules/replyrender.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> dumpLines() {
    static const char hex[] = "0123456789ABCDEF";
    std::vector<std::string> lines;
    for (int a = 0; a < 256; ++a) {
        char head[16];
        std::snprintf(head, sizeof head, "MEM %04X ", a * 16);
        std::string line(head);
        for (int b = 0; b < 16; ++b) {
            const int byte = (a * 16 + b * 37) & 0xFF;
            line += hex[byte >> 4];
            line += hex[byte & 15];
        }
        lines.push_back(a % 4 == 0 ? "001> " + line : line);
    }
    return lines;
}

void BM_RenderReplyLine(benchmark::State &state) {
    const std::vector<std::string> lines = dumpLines();
    size_t i = 0;
    for (auto _ : state) {
        std::string out = console::RenderReplyLine(lines[i++ & 255]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RenderReplyLine);

void BM_AddToList10000(benchmark::State &state) {
    console::MainForm form;
    form.show();
    QStringList replies;
    for (const std::string &line : dumpLines())
        replies << QString::fromLatin1(line.c_str());
    // One warm-up round fills the log to its 100 lines before RSS is taken.
    for (int i = 0; i < 200; ++i)
        form.AddToList(replies[i & 255]);
    QCoreApplication::processEvents();
    const long before = residentKilobytes();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            form.AddToList(replies[i & 255]);
        QCoreApplication::processEvents(); // the log repaints once per round, as after a burst
    }
    const long after = residentKilobytes();
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_kb"] = static_cast<double>(after);
}
BENCHMARK(BM_AddToList10000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) { return runConsoleBenchmarks(argc, argv); }
