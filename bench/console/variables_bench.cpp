// The variable panel's first showing: reading an 8 MB Symb2.HEX (just under the largest
// read) into list entries.
#include "bench/symbolfile.h"
#include "variables/variables.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>


static void BM_ReadVariableList8MB(benchmark::State &state) {
    QTemporaryDir dir;
    writeLargeSymbolFile((dir.path() + "/Symb2.HEX").toStdString());
    size_t entries = 0;
    for (auto _ : state) {
        const QStringList list = console::readVariableList(dir.path());
        entries = static_cast<size_t>(list.size());
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ReadVariableList8MB)->Unit(benchmark::kMillisecond);
