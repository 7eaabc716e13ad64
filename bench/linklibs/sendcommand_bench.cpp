// One SendCommand through the binding and the stand-in library, as the console makes it:
// target under 20 microseconds.
#include "linklibs/binding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void openChannel(benchmark::State &state, linklibs::Dorvc &d) {
    if (!d.available() || d.InitCOMM(1, 3, 9600, 0) < 1 || d.SetTerminal(0) != 0)
        state.SkipWithError("the terminal link library stand-in cannot open its channel");
}

void BM_SendCommandMem(benchmark::State &state) {
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    openChannel(state, d);
    for (auto _ : state) {
        std::string reply = linklibs::makeBuffer(130, '-');
        int32_t r = d.SendCommand("MEM 0100", reply.data());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_SendCommandMem);

void BM_SendCommandDir(benchmark::State &state) {
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    openChannel(state, d);
    for (auto _ : state) {
        std::string reply = linklibs::makeBuffer(130, '-');
        int32_t r = d.SendCommand("DIR", reply.data());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_SendCommandDir);

} // namespace

int main(int argc, char **argv) {
    // The built-in world, whatever the environment names.
    unsetenv("MOXTREL_SIM_WORLD");
    setenv("MOXTREL_SIM_TIME", "0", 1); // the libraries' own work, not the line's
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
