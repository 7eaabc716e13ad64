// Start-up time of moxtrel, from process start to the main window drawn and idle, against
// a minimal Qt Widgets program measured the same way (its window drawn once) in the same run. Both run offscreen;
// moxtrel opens the channel with /DEFCOM (no settings dialog waits for an operator).
// First one run of moxtrel is watched through inotify: it must open its settings file once
// and write it once (the shutdown's settings). Prints the counts, the medians and the ratio;
// exits 1 when the file is opened or written more than once, or the ratio is above 1.3.
#include "bench/startup/spawnrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using startupbench::folderOfThisProgram;
using startupbench::median;
using startupbench::runOnce;


struct FileUse {
    int opens = 0;
    int replaced = 0;      // renamed into place
    int writtenInPlace = 0; // closed after writing
};

// What one run of moxtrel does to the settings file beside it.
FileUse watchSettingsFile(const std::string &folder, const std::vector<std::string> &moxtrel) {
    const std::string name = "Moxtrel.INI";
    // The shutdown has settings to write; the start-up's time-outs are there already.
    std::ofstream(folder + name, std::ios::trunc) << "[TimeOut]\nRs232=2\nWinSock=2\n";
    int fd = inotify_init1(IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        std::perror("inotify");
        std::exit(2);
    }
    runOnce(moxtrel);
    FileUse use;
    bool moved = false; // the last event was a new file renamed into place
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            auto *event = reinterpret_cast<inotify_event *>(p);
            if (event->len > 0 && name == event->name) {
                use.opens += (event->mask & IN_OPEN) != 0;
                if (event->mask & IN_MOVED_TO) {
                    ++use.replaced;
                    moved = true;
                } else if (event->mask & IN_CLOSE_WRITE) {
                    // The new file is closed after its rename, under the name it now has:
                    // that is the same write, and it was opened under its own name.
                    if (moved)
                        moved = false;
                    else
                        ++use.writtenInPlace;
                }
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return use;
}

} // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MOXTREL_SIM_TIME", "0", 1); // start-up's own work, not the line's
    // Without a runtime folder Qt warns on every start, in both programs alike.
    char runtime[] = "/tmp/startup_bench_XXXXXX";
    const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(runtime);
    if (ownRuntime)
        setenv("XDG_RUNTIME_DIR", runtime, 1);
    const std::string bin = folderOfThisProgram();
    const std::vector<std::string> minimal{bin + "minimal_widgets"};
    const std::vector<std::string> moxtrel{bin + "moxtrel", "/DEFCOM", "--quit-when-idle"};
    runOnce(minimal); // warm the caches for both
    runOnce(moxtrel);
    const FileUse use = watchSettingsFile(bin, moxtrel);
    const int reads = use.opens - use.writtenInPlace;
    const int writes = use.replaced + use.writtenInPlace;
    const bool fileOk = reads <= 1 && writes <= 1;
    std::printf("settings file in one run: opened to read %d time(s), written %d time(s)\n", reads, writes);
    std::vector<double> a, b;
    for (int i = 0; i < 15; ++i) {
        a.push_back(runOnce(minimal).ms);
        b.push_back(runOnce(moxtrel).ms);
    }
    const double ratio = median(b) / median(a);
    std::printf("minimal Qt Widgets program: %.1f ms (median of 15)\n", median(a));
    std::printf("moxtrel to main window idle: %.1f ms (median of 15)\n", median(b));
    std::printf("ratio: %.2f (target at most 1.30)\n", ratio);
    if (ownRuntime)
        rmdir(runtime);
    return ratio <= 1.3 && fileOk ? 0 : 1;
}
