// The variable panel's first showing: reading an 8 MB Symb2.HEX (just under the largest
// read) into list entries.
#include "console/variables.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

static void BM_ReadVariableList8MB(benchmark::State &state) {
    QTemporaryDir dir;
    {
        std::ofstream hex((dir.path() + "/Symb2.HEX").toStdString(), std::ios::binary);
        char line[64];
        size_t written = 0;
        for (unsigned i = 0; written < 8u * 1024 * 1024 - 64; ++i) {
            const int n = std::snprintf(line, sizeof line, "#60%04X..VARIABLE_%07u%s\r\n", i & 0xFFFF, i,
                                        i % 3 ? "cs" : "_WITH_A_LONGER_NAMEcs");
            hex.write(line, n);
            written += static_cast<size_t>(n);
        }
    }
    size_t entries = 0;
    for (auto _ : state) {
        const QStringList list = console::readVariableList(dir.path());
        entries = static_cast<size_t>(list.size());
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ReadVariableList8MB)->Unit(benchmark::kMillisecond);
