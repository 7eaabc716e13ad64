// The translator runs on the console's thread while the operator waits for a send:
// a full-size source (159 statements, 60 labels, every marker form) must take well under 1 ms.

#include "automation/procx.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string fullSizeSource() {
    const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567";
    const std::string forms[] = {"@J.", "@W.", "@^.", "@W5.", "GOTO ..", "X #..", "Y #:.", "Z#=."};
    std::string source = "; full-size proc\r\nSTART {ESC}{27}\r\n";
    for (int n = 0; n < 158; ++n) {
        if (n % 2 == 0 && n / 2 < 60)
            source.append(".").append(1, names[n / 2]).append("\r\n");
        if (n % 3 == 0)
            source += "  @T    ; pause\r\n";
        else // labels defined both before and after the statement
            source.append("    ").append(forms[n % 8]).append(1, names[(n * 7) % 60]).append(" {bel}\r\n");
    }
    return source;
}

class SourceFile {
public:
    SourceFile() {
        std::string pattern = (fs::temp_directory_path() / "procx_bench_XXXXXX").string();
        if (mkdtemp(pattern.data()))
            dir = pattern;
        std::ofstream(dir / "bench.src", std::ios::binary) << fullSizeSource();
    }
    ~SourceFile() { fs::remove_all(dir); }
    fs::path dir;
};

void TranslateFile(benchmark::State &state) {
    SourceFile file;
    automation::Procx procx;
    for (auto _ : state) {
        if (procx.TRANSprocSrc(file.dir / "bench.src", file.dir / "PROC_bench") != 1) {
            state.SkipWithError(procx.Error().c_str());
            break;
        }
    }
}
BENCHMARK(TranslateFile)->Unit(benchmark::kMicrosecond);

void translateRepeatedly(benchmark::State &state, const std::string &source) {
    automation::Procx procx;
    std::string output;
    for (auto _ : state) {
        if (procx.Translate(source, output) != 1) {
            state.SkipWithError(procx.Error().c_str());
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
}

void TranslateInMemory(benchmark::State &state) {
    const std::string source = fullSizeSource();
    translateRepeatedly(state, source);
}
BENCHMARK(TranslateInMemory)->Unit(benchmark::kMicrosecond);

// One statement of 20,000 label references: label replacement must stay linear in the
// statement (target: under 20 ms).
void TwentyThousandReferencesOnOneLine(benchmark::State &state) {
    std::string source = ".A\r\n.B\r\nX";
    const std::string forms[] = {" @J.A", " ..B", " #..A", " #:.B", " #=.A"};
    for (int n = 0; n < 20000; ++n)
        source += forms[n % 5];
    source += "\r\n";
    translateRepeatedly(state, source);
}
BENCHMARK(TwentyThousandReferencesOnOneLine)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
