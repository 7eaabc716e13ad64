// Start-up time of moxtrel, from process start to the main window shown and idle, against
// a minimal Qt Widgets program measured the same way in the same run. Both run offscreen;
// moxtrel opens the channel with /DEFCOM (no settings dialog waits for an operator).
// Prints the medians and the ratio; exits 1 when the ratio is above 1.5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string folderOfThisProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/') + 1);
}

double runOnce(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(2);
    }
    return elapsed;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MOXTREL_SIM_TIME", "0", 1); // start-up's own work, not the line's
    const std::string bin = folderOfThisProgram();
    const std::vector<std::string> minimal{bin + "minimal_widgets"};
    const std::vector<std::string> moxtrel{bin + "moxtrel", "/DEFCOM", "--quit-when-idle"};
    runOnce(minimal); // warm the caches for both
    runOnce(moxtrel);
    std::vector<double> a, b;
    for (int i = 0; i < 15; ++i) {
        a.push_back(runOnce(minimal));
        b.push_back(runOnce(moxtrel));
    }
    const double ratio = median(b) / median(a);
    std::printf("minimal Qt Widgets program: %.1f ms (median of 15)\n", median(a));
    std::printf("moxtrel to main window idle: %.1f ms (median of 15)\n", median(b));
    std::printf("ratio: %.2f (target at most 1.50)\n", ratio);
    return ratio <= 1.5 ? 0 : 1;
}
