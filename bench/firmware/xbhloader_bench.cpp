// Decoding a 50 MB firmware image must take at most twice what `grep -c '^@'` takes on the
// same file, with memory flat. Both run here on the same file (warm in the page cache):
// the counters give the decode time, grep's best time, their ratio and how much the
// process's peak memory grew while decoding.

#include "console/firmware/xbhloader.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
// is an "@" line, the decoder's worst case.
fs::path makeImage(const fs::path &dir, bool dense) {
    const fs::path path = dir / (dense ? "dense.xbh" : "typical.xbh");
    std::ofstream out(path, std::ios::binary);
    const std::string record = ":10000000A5F3C0DE0123456789ABCDEF0011223344\r\n";
    size_t written = 0;
    for (unsigned line = 0; written < kImageBytes; ++line) {
        std::string text;
        if (dense)
            text = "@" + std::to_string(5 + 2 * (line % 7)) + record;
        else
            text = line % 4096 == 0 ? "@" + std::to_string(5 + 2 * ((line / 4096) % 7)) + "\r\n" : record;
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

// One run of grep -c '^@' FILE, its output thrown away; seconds, or a negative value on failure.
double timeGrep(const fs::path &file) {
    const std::string path = file.string();
    char *argv[] = {const_cast<char *>("grep"), const_cast<char *>("-c"), const_cast<char *>("^@"),
                    const_cast<char *>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(end - start) : -1;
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
    double grepBest = 1e9;
    for (int i = 0; i < 5; ++i)
        grepBest = std::min(grepBest, timeGrep(image));
    if (grepBest <= 0) {
        state.SkipWithError("grep did not run");
        return;
    }
    double decodeBest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto mask = loader.Decode(image);
        decodeBest = std::min(decodeBest, seconds(std::chrono::steady_clock::now() - start));
        benchmark::DoNotOptimize(mask);
    }
    state.counters["decode_ms"] = decodeBest * 1e3;
    state.counters["grep_ms"] = grepBest * 1e3;
    state.counters["ratio_to_grep"] = decodeBest / grepBest;
    state.counters["peak_growth_kB"] = static_cast<double>(peakKilobytes() - peakBefore);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(image)));
    fs::remove(image);
}
BENCHMARK(DecodeAgainstGrep)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
