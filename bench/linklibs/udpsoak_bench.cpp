// Soak of one ostrel-termsim line with both libraries at work: for SOAK_SECONDS (default
// 1200, 20 minutes) the control's way of polling, addresses 1 to 30 one after another through
// the poller stand-in on the pseudo-terminal, while the console's library sends and receives
// files and commands over the UDP port (mode 6). ostrel-termsim drops one frame in 50 (2%)
// and duplicates one in 20, on both carriers, with the line's time kept at both ends. Every
// transfer must arrive exact or fail cleanly, no poll result may be wrong, no call may
// outlast its bound, and memory must stay flat. Prints the figures; fails when any of that
// does not hold.
#include "../../tests/simulator/termsimproc.h"
#include "linklibs/binding.h"
#include "simulator/serialline.h"
#include "soakparts.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace soak;

namespace {

// The line's terminals: what a poll of each address must give (0 where none is).
const char *const SoakWorld = "box A 127.0.0.1\n"
                              "box T 8499\n"
                              "terminal 3\n"
                              "terminal 8\n"
                              "terminal 17\n"
                              "terminal 12 faulty\n";
int expectedPoll(int address) {
    return address == 3 || address == 8 || address == 17 ? 1 : address == 12 ? -1 : 0;
}

} // namespace

int main() {
    const double total = prepare(1200);
    const std::string dir = std::filesystem::temp_directory_path() / ("udpsoak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/world") << SoakWorld;
    simtest::TermSim sim({"--world", dir + "/world", "--udp", "0", "--baud", "57600", "--drop", "50", "--duplicate", "20"});
    if (!sim.ready()) {
        std::fprintf(stderr, "ostrel-termsim did not start\n");
        return 1;
    }
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    linklibs::Vel58c &v = linklibs::Vel58c::instance();
    const double timeOut = 2;
    if (d.InitCOMM(8499, 6, 0, 0) != 8499 || d.ChangeAdapter("127.0.0.1") != 0 || d.SetIPAddress("127.0.0.1") != 0 ||
        d.SetRemoteUDPPort(sim.udpPort()) != 0 || d.SetWinSockTimeOut(static_cast<int32_t>(timeOut)) != 0 ||
        d.ChgTerminal(3) != 0 || v.InitV58(1, 0, 254, 0) != 0) {
        std::fprintf(stderr, "the lines did not open\n");
        return 1;
    }
    Worst worst;
    std::atomic<bool> stop{false};
    std::atomic<long> polls{0}, pollsWrong{0}, pollsMissed{0};
    // The poller: silence (0) where a terminal is counts as missed (a frame lost on the
    // way), any other result than the line's is wrong.
    const double ptyByte = 1.0 / 5760.0;
    const double pollBound = ostrelsim::callBound(0.5, 64, 16 + 5 + 122, ptyByte);
    std::thread poller([&] {
        while (!stop)
            for (int address = 1; address <= 30 && !stop; ++address) {
                std::string buffer(121, '-');
                buffer.push_back('\0');
                const int32_t r = timed(worst, "PollTerm", pollBound, [&] { return v.PollTerm(address, buffer.data()); });
                ++polls;
                if (r == expectedPoll(address) && buffer == std::string(121, '-') + '\0')
                    continue;
                if (r == 0 && expectedPoll(address) != 0)
                    ++pollsMissed;
                else
                    ++pollsWrong;
            }
    });

    const double udpByte = 1e-6;
    const double small = ostrelsim::callBound(timeOut, 300, 16 + 5 + 131, udpByte);
    // The room is asked before a file goes out, its size before one comes in.
    const auto bounds = [&](size_t bytes) {
        return std::make_pair(small + ostrelsim::callBound(timeOut, bytes + 400, 16, udpByte),
                              small + ostrelsim::callBound(timeOut, 300, bytes + 64, udpByte));
    };
    std::mt19937 random(20270103);
    Transfers files;
    Commands commands;
    long wrongPosted = 0; // replies of PostCommand not the caller's
    std::map<int32_t, long> sendErrors; // what the failed SendFile calls said
    Memory memory{sim.pid(), std::min(30.0, total / 4), total};
    const auto start = Clock::now();
    for (double elapsed = 0; elapsed < total; elapsed = std::chrono::duration<double>(Clock::now() - start).count()) {
        memory.sample(elapsed);
        for (int i = 0; i < 5; ++i) {
            const std::string word = "soak" + std::to_string(random() % 100000);
            commands.echo(d, worst, small, word);
            if (timed(worst, "PostCommand", small, [&] { return d.PostCommand(("ECHO " + word).c_str()); }) == 0) {
                std::string posted = linklibs::makeBuffer(130, '-');
                if (timed(worst, "GetResponse", small, [&] { return d.GetResponse(posted.data()); }) == 0)
                    wrongPosted += std::string(posted.c_str()) != word;
            }
        }
        // A file of 0 to 20 KB there and back.
        int32_t error = 0;
        if (!files.round(d, worst, dir, randomText(random, 330), bounds, error))
            ++sendErrors[error];
    }
    stop = true;
    poller.join();
    memory.finish();
    v.ResetV58();
    d.ExitCOMM();
    std::filesystem::remove_all(dir);
    sim.stop();
    std::printf("soak %.0f s: polls on the pseudo-terminal at 57600 baud, files and commands over UDP; 2%% of "
                "frames dropped, 1 in 20 duplicated\n",
                total);
    std::printf("  polls %ld: %ld wrong, %ld missed (silence where a terminal is)\n", polls.load(), pollsWrong.load(),
                pollsMissed.load());
    std::printf("  commands %ld answered (%ld replies wrong), %ld failed; %ld posted replies wrong\n", commands.ok,
                commands.wrong, commands.failed, wrongPosted);
    files.print();
    for (const auto &[error, count] : sendErrors)
        std::printf("    SendFile failed %ld times with error %d\n", count, static_cast<int>(error));
    std::printf("  calls %ld, past their bound: %ld; worst: %s %.2f s against %.2f s (%.0f%%)\n", worst.calls,
                worst.past, worst.call.c_str(), worst.seconds, worst.bound, 100 * worst.share);
    memory.print("at the start");
    std::printf("  %s\n", sim.errors().c_str());
    const bool ok = commands.wrong == 0 && wrongPosted == 0 && files.clean() && pollsWrong == 0 && worst.past == 0 && memory.flat() && polls > 0;
    return ok ? 0 : 1;
}
