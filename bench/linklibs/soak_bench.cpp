// Soak of the real line: for SOAK_SECONDS (default 1800) the stand-in polls and moves files
// over a pseudo-terminal to ostrel-termsim, which drops one frame in 50 (2%), with the line's
// time kept at both ends (57600 baud). Every transfer must arrive exact or fail cleanly (-1,
// the PC file it would replace untouched), no call may outlast its bound, and memory must
// stay flat. Prints the figures; fails when any of that does not hold.
#include "../../tests/simulator/termsimproc.h"
#include "linklibs/binding.h"
#include "simulator/serialline.h"
#include "soakparts.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

using namespace soak;

int main() {
    const double total = prepare(1800);
    simtest::TermSim sim({"--baud", "57600", "--drop", "50"});
    if (!sim.ready()) {
        std::fprintf(stderr, "ostrel-termsim did not start\n");
        return 1;
    }
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    if (d.InitCOMM(1, 3, 57600, 0) < 1 || d.ChgTerminal(0) != 0 || d.Set232TimeOut(2) != 0) {
        std::fprintf(stderr, "the channel did not open\n");
        return 1;
    }
    const double byte = 1.0 / 5760.0;
    const double timeOut = 2;
    const std::string dir = std::filesystem::temp_directory_path() / ("soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(20270102);
    Worst worst;
    Transfers files;
    Commands commands;
    const double small = ostrelsim::callBound(timeOut, 300, 16 + 5 + 131, byte);
    const auto bounds = [&](size_t bytes) {
        return std::make_pair(ostrelsim::callBound(timeOut, bytes + 400, 16, byte),
                              ostrelsim::callBound(timeOut, 300, bytes + 64, byte));
    };
    Memory memory{sim.pid(), 30, total};
    const auto start = Clock::now();
    for (double elapsed = 0; elapsed < total; elapsed = std::chrono::duration<double>(Clock::now() - start).count()) {
        memory.sample(elapsed);
        // Polling: commands, the clock, messages and replies.
        for (int i = 0; i < 5; ++i) {
            const std::string word = "poll" + std::to_string(random() % 100000);
            commands.echo(d, worst, small, word);
            std::string buffer = linklibs::makeBuffer(130, '-');
            timed(worst, "GetTime", small, [&] { return d.GetTime(buffer.data()); });
            timed(worst, "GetMsgEx", small, [&] { return d.GetMsgEx(buffer.data()); });
            if (timed(worst, "PostCommand", small, [&] { return d.PostCommand("VER"); }) == 0)
                timed(worst, "GetResponse", small, [&] { return d.GetResponse(buffer.data()); });
        }
        // A file of 0 to 8 KB there and back.
        int32_t error = 0;
        files.round(d, worst, dir, randomText(random, 130), bounds, error);
    }
    memory.finish();
    d.ExitCOMM();
    std::filesystem::remove_all(dir);
    sim.stop();
    std::printf("soak %.0f s over the pseudo-terminal at 57600 baud, 2%% of frames dropped\n", total);
    std::printf("  calls %ld; commands %ld answered (%ld wrong), %ld failed\n", worst.calls, commands.ok, commands.wrong,
                commands.failed);
    files.print();
    std::printf("  worst call: %s %.2f s against its bound %.2f s (%.0f%%)\n", worst.call.c_str(), worst.seconds,
                worst.bound, 100 * worst.share);
    memory.print("after 30 s");
    std::printf("  %s\n", sim.errors().c_str());
    const bool ok = commands.wrong == 0 && files.clean() && worst.share <= 1.0 && memory.flat();
    return ok ? 0 : 1;
}
