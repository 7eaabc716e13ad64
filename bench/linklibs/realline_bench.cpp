// A 64 KB file sent at 57600 baud over a pseudo-terminal to ostrel-termsim, with the line's
// time kept at both ends: the share of the line's byte rate the transfer reaches (target:
// at least 90%). One run; prints the figures and fails below the target.
#include "../../tests/simulator/termsimproc.h"
#include "linklibs/binding.h"

#include <chrono>
#include <cstdio>
#include <fstream>

int main() {
    unsetenv("MOXTREL_SIM_WORLD");
    setenv("MOXTREL_SIM_TIME", "1", 1);
    simtest::TermSim sim({"--baud", "57600"});
    if (!sim.ready()) {
        std::fprintf(stderr, "ostrel-termsim did not start\n");
        return 1;
    }
    // 64 KB of text in lines of 62 characters and CR LF.
    const std::string pc = "/tmp/realline-bench-64k.txt";
    std::string text;
    while (text.size() + 64 <= 65536)
        text += std::string(62, 'x') + "\r\n";
    text.resize(65536, 'y');
    std::ofstream(pc, std::ios::binary) << text;

    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    if (d.InitCOMM(1, 3, 57600, 0) < 1 || d.ChgTerminal(0) != 0) {
        std::fprintf(stderr, "the channel did not open\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t records = d.SendFile(pc.c_str(), "BIG", 0, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d.ExitCOMM();
    std::remove(pc.c_str());
    const double lineRate = 57600.0 / 10.0; // bytes a second, 10 bits a byte
    const double share = 65536.0 / seconds / lineRate;
    std::printf("64 KB SendFile at 57600 baud over the pseudo-terminal: %d records, %.2f s, %.0f B/s = %.1f%% of "
                "the line's %.0f B/s\n",
                records, seconds, 65536.0 / seconds, 100 * share, lineRate);
    return records > 0 && share >= 0.9 ? 0 : 1;
}
