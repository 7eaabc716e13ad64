// What a large symbol file adds to moxtrel's start-up: the program is started (offscreen,
// /DEFCOM, ended once its window is up and idle) with the variable path on a folder that
// holds an 8 MB Symb2.HEX, and on an empty folder, in turn. Prints the medians of the time to
// idle and of the peak memory (max RSS) of both and their differences; exits 1 when the
// symbol file costs more than 0.1 s. The settings file beside the program is put back after.
#include "bench/startup/spawnrun.h"
#include "bench/symbolfile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using startupbench::folderOfThisProgram;
using startupbench::median;
using startupbench::Run;
using startupbench::runOnce;


std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MOXTREL_SIM_TIME", "0", 1);
    char runtime[] = "/tmp/symbols_bench_run_XXXXXX";
    const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(runtime);
    if (ownRuntime)
        setenv("XDG_RUNTIME_DIR", runtime, 1);
    char work[] = "/tmp/symbols_bench_XXXXXX";
    if (!mkdtemp(work)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string symbols = std::string(work) + "/symbols/";
    const std::string empty = std::string(work) + "/empty/";
    mkdir(symbols.c_str(), 0700);
    mkdir(empty.c_str(), 0700);
    writeLargeSymbolFile(symbols + "Symb2.HEX");

    const std::string bin = folderOfThisProgram();
    const std::string ini = bin + "Moxtrel.INI";
    const bool hadIni = access(ini.c_str(), F_OK) == 0;
    const std::string oldIni = hadIni ? slurp(ini) : std::string();
    auto useFolder = [&](const std::string &folder) {
        std::ofstream(ini, std::ios::binary | std::ios::trunc)
            << "[CommPort]\r\nOptMode=3\r\n[VARPATH]\r\nLastDir=" << folder << "\r\n";
    };
    const std::vector<std::string> moxtrel{bin + "moxtrel", "/DEFCOM", "--quit-when-idle"};

    std::vector<double> timeWith, timeWithout, memWith, memWithout;
    useFolder(empty);
    runOnce(moxtrel); // warm the caches
    for (int i = 0; i < 11; ++i) {
        useFolder(symbols);
        const Run with = runOnce(moxtrel);
        useFolder(empty);
        const Run without = runOnce(moxtrel);
        timeWith.push_back(with.ms);
        memWith.push_back(with.megabytes);
        timeWithout.push_back(without.ms);
        memWithout.push_back(without.megabytes);
    }
    if (hadIni)
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << oldIni;
    else
        unlink(ini.c_str());
    unlink((symbols + "Symb2.HEX").c_str());
    rmdir(symbols.c_str());
    rmdir(empty.c_str());
    rmdir(work);
    if (ownRuntime)
        rmdir(runtime);

    const double extraMs = median(timeWith) - median(timeWithout);
    std::printf("start-up without symbol file: %.1f ms, %.1f MB peak (median of 11)\n", median(timeWithout),
                median(memWithout));
    std::printf("start-up with an 8 MB Symb2.HEX: %.1f ms, %.1f MB peak (median of 11)\n", median(timeWith),
                median(memWith));
    std::printf("the symbol file costs %.1f ms and %.1f MB (target at most 100 ms)\n", extraMs,
                median(memWith) - median(memWithout));
    return extraMs <= 100.0 ? 0 : 1;
}
