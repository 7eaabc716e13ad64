// Decoding a 50 MB firmware image must take at most twice what `grep -c '^@'` takes on the
// same file, with memory flat. Both run here on the same file (warm in the page cache):
// the counters give the decode time, grep's best time, their ratio and how much the
// process's peak memory grew while decoding.

#include "firmware/xbhloader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <ctime>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kImageBytes = 50u * 1024 * 1024;

// Typical: one "@" line per page block and Intel-style records between. Dense: every line
// is an "@" line, the decoder's worst case. Both leave page 6 out, so the decoder reads
// every byte (a mask with every page set ends the reading early).
fs::path makeImage(const fs::path &dir, bool dense) {
    const fs::path path = dir / (dense ? "dense.xbh" : "typical.xbh");
    std::ofstream out(path, std::ios::binary);
    const std::string record = ":10000000A5F3C0DE0123456789ABCDEF0011223344\r\n";
    size_t written = 0;
    for (unsigned line = 0; written < kImageBytes; ++line) {
        std::string text;
        if (dense || line % 4096 == 0) {
            const unsigned code = 5 + 2 * ((dense ? line : line / 4096) % 6);
            text.append(1, '@').append(code < 10 ? "0" : "").append(std::to_string(code));
            text.append(dense ? std::string_view(record) : std::string_view("\r\n"));
        } else {
            text = record;
        }
        out << text;
        written += text.size();
    }
    return path;
}

class ImageFolder {
public:
    ImageFolder() {
        std::string pattern = (fs::temp_directory_path() / "xbh_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir = pattern;
    }
    ~ImageFolder() { fs::remove_all(dir); }
    fs::path dir;
};

ImageFolder &folder() {
    static ImageFolder f;
    return f;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall and processor (user + system) seconds of one step. On a busy machine the processor
// time is the steadier measure of the work done.
struct Timing {
    double wall = -1;
    double cpu = -1;
};

// One run of grep -c '^@' FILE; negative times on failure. Its count goes to a file: with
// its output on /dev/null grep stops at the first match.
Timing timeGrep(const fs::path &file) {
    const std::string path = file.string();
    const std::string countFile = (file.parent_path() / "grep-count").string();
    char *argv[] = {const_cast<char *>("grep"), const_cast<char *>("-c"), const_cast<char *>("^@"),
                    const_cast<char *>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    auto secondsOf = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(end - start), secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void DecodeAgainstGrep(benchmark::State &state) {
    const fs::path image = makeImage(folder().dir, state.range(0) == 1);
    firmware::XBHLoader loader;
    const long peakBefore = peakKilobytes();
    if (!loader.Decode(image)) { // also brings the file into the page cache
        state.SkipWithError("image not readable");
        return;
    }
    Timing grepBest{1e9, 1e9};
    for (int i = 0; i < 5; ++i) {
        const Timing t = timeGrep(image);
        if (t.wall < 0) {
            state.SkipWithError("grep did not run");
            return;
        }
        grepBest = {std::min(grepBest.wall, t.wall), std::min(grepBest.cpu, t.cpu)};
    }
    Timing decodeBest{1e9, 1e9};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        auto mask = loader.Decode(image);
        decodeBest = {std::min(decodeBest.wall, seconds(std::chrono::steady_clock::now() - start)),
                      std::min(decodeBest.cpu, threadCpuSeconds() - cpuStart)};
        benchmark::DoNotOptimize(mask);
    }
    state.counters["decode_ms"] = decodeBest.wall * 1e3;
    state.counters["grep_ms"] = grepBest.wall * 1e3;
    state.counters["ratio_to_grep"] = decodeBest.wall / grepBest.wall;
    state.counters["decode_cpu_ms"] = decodeBest.cpu * 1e3;
    state.counters["grep_cpu_ms"] = grepBest.cpu * 1e3;
    state.counters["cpu_ratio_to_grep"] = decodeBest.cpu / grepBest.cpu;
    state.counters["peak_growth_kB"] = static_cast<double>(peakKilobytes() - peakBefore);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(image)));
    fs::remove(image);
}
BENCHMARK(DecodeAgainstGrep)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
