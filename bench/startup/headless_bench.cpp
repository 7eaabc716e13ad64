// moxtrel --script, the run without a window, on the instant simulated line:
// - its start-up (a script of one comment row) against the binary named by
//   MOXTREL_OLD_MOXTREL (an earlier build, with its own libraries beside it), side by side
//   in the same run, when that is set;
// - scripts of 1,000, 10,000 and 100,000 distinct rows: the time a row costs (the run less
//   the start-up, over the rows) at 100,000 at most 1.5 times that at 1,000, and the run's
//   processor time at most its wall time (nothing spins while it waits).
// Runs with no display of any kind. Exits 1 when a target is missed.
#include "bench/startup/spawnrun.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using startupbench::folderOfThisProgram;
using startupbench::median;
using startupbench::runOnce;

std::string writeScript(const std::string &folder, int rows) {
    const std::string path = folder + "/rows" + std::to_string(rows) + ".opx";
    std::ofstream script(path, std::ios::trunc);
    if (rows == 0)
        script << "; nothing to do\n";
    for (int i = 0; i < rows; ++i)
        script << "ECHO distinct row " << i << "\n";
    return path;
}

} // namespace

int main() {
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        unsetenv(name);
    setenv("MOXTREL_SIM_TIME", "0", 1);
    char folderTemplate[] = "/tmp/headless_bench_XXXXXX";
    const char *folder = mkdtemp(folderTemplate);
    if (!folder)
        return 2;
    const std::string bin = folderOfThisProgram();
    // The settings file beside the program: the direct mode, terminal 1.
    std::ofstream(bin + "Moxtrel.INI", std::ios::trunc) << "[CommPort]\nOptMode=3\nTermNumb=1\n";

    const std::string empty = writeScript(folder, 0);
    const std::vector<std::string> now{bin + "moxtrel", "--script", empty};
    runOnce(now, true); // warm the caches
    std::vector<double> startUp;
    for (int i = 0; i < 15; ++i)
        startUp.push_back(runOnce(now, true).ms);
    const double start = median(startUp);
    std::printf("headless start-up, this build: %.1f ms (median of 15)\n", start);
    if (const char *old = std::getenv("MOXTREL_OLD_MOXTREL"); old && *old) {
        const std::string oldFolder = std::string(old).substr(0, std::string(old).rfind('/') + 1);
        std::ofstream(oldFolder + "Moxtrel.INI", std::ios::trunc) << "[CommPort]\nOptMode=3\nTermNumb=1\n";
        const std::vector<std::string> before{old, "--script", empty};
        runOnce(before, true);
        std::vector<double> a, b;
        for (int i = 0; i < 15; ++i) { // alternated, so both see the same machine
            a.push_back(runOnce(before, true).ms);
            b.push_back(runOnce(now, true).ms);
        }
        std::printf("headless start-up side by side: earlier build %.1f ms, this build %.1f ms (medians of 15)\n",
                    median(a), median(b));
    }

    bool ok = true;
    double perRowAt1000 = 0;
    for (int rows : {1000, 10000, 100000}) {
        const std::string script = writeScript(folder, rows);
        const startupbench::Run run = runOnce({bin + "moxtrel", "--script", script}, true);
        const double perRow = (run.ms - start) * 1000.0 / rows;
        if (rows == 1000)
            perRowAt1000 = perRow;
        std::printf("%6d rows: %8.1f ms wall, %8.1f ms processor, %.1f us a row\n", rows, run.ms, run.cpuMs, perRow);
        if (run.cpuMs > run.ms) {
            std::printf("  processor time above wall time: a thread spins\n");
            ok = false;
        }
        if (rows == 100000) {
            const double ratio = perRow / perRowAt1000;
            std::printf("a row at 100,000 against one at 1,000: %.2f (target at most 1.50)\n", ratio);
            ok = ok && ratio <= 1.5;
        }
        std::remove(script.c_str());
    }
    std::remove(empty.c_str());
    rmdir(folder);
    return ok ? 0 : 1;
}
