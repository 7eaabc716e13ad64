// Soak of the real line: for SOAK_SECONDS (default 1800) the stand-in polls and moves files
// over a pseudo-terminal to ostrel-termsim, which drops one frame in 50 (2%), with the line's
// time kept at both ends (57600 baud). Every transfer must arrive exact or fail cleanly (-1,
// the PC file it would replace untouched), no call may outlast its bound, and memory must
// stay flat. Prints the figures; fails when any of that does not hold.
#include "../../tests/simulator/termsimproc.h"
#include "linklibs/binding.h"
#include "simulator/serialline.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Worst {
    double seconds = 0, bound = 0, share = 0;
    std::string call;
    void note(const std::string &name, double s, double b) {
        if (s / b > share) {
            share = s / b;
            seconds = s;
            bound = b;
            call = name;
        }
    }
};

} // namespace

int main() {
    const char *env = std::getenv("SOAK_SECONDS");
    const double total = env ? std::atof(env) : 1800;
    unsetenv("MOXTREL_SIM_WORLD");
    setenv("MOXTREL_SIM_TIME", "1", 1);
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
    long calls = 0, commandsOk = 0, commandsFailed = 0, wrongReplies = 0;
    long sentOk = 0, sentFailed = 0, receivedOk = 0, receivedFailed = 0, corrupt = 0, unclean = 0;
    auto timed = [&](const std::string &name, double bound, auto call) {
        const auto start = Clock::now();
        const auto r = call();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        worst.note(name, s, bound);
        ++calls;
        return r;
    };
    const double small = ostrelsim::callBound(timeOut, 300, 16 + 5 + 131, byte);
    // Sampled after 30 s, half way and at the end: a bounded log or cache grows early and
    // then stops, a leak keeps growing in the second half too.
    long rssStart = -1, simStart = -1, rssMid = -1, simMid = -1;
    const auto start = Clock::now();
    for (long round = 0; std::chrono::duration<double>(Clock::now() - start).count() < total; ++round) {
        // Polling: commands, the clock, messages and replies.
        for (int i = 0; i < 5; ++i) {
            const std::string word = "poll" + std::to_string(random() % 100000);
            std::string reply = linklibs::makeBuffer(130, '-');
            const int32_t r = timed("SendCommand", small, [&] { return d.SendCommand(("ECHO " + word).c_str(), reply.data()); });
            if (r == 0)
                ++commandsOk, wrongReplies += std::string(reply.c_str()) != word;
            else
                ++commandsFailed;
            std::string buffer = linklibs::makeBuffer(130, '-');
            timed("GetTime", small, [&] { return d.GetTime(buffer.data()); });
            timed("GetMsgEx", small, [&] { return d.GetMsgEx(buffer.data()); });
            if (timed("PostCommand", small, [&] { return d.PostCommand("VER"); }) == 0)
                timed("GetResponse", small, [&] { return d.GetResponse(buffer.data()); });
        }
        // A file of 0 to 8 KB there and back.
        std::string text;
        const size_t lines = random() % 130;
        for (size_t i = 0; i < lines; ++i)
            text += std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)) + "\r\n";
        const std::string pc = dir + "/out", back = dir + "/back";
        std::ofstream(pc, std::ios::binary) << text;
        const double sendBound = ostrelsim::callBound(timeOut, text.size() + 400, 16, byte);
        const int32_t s = timed("SendFile", sendBound, [&] { return d.SendFile(pc.c_str(), "SOAK", 0, 0); });
        if (s < 0) {
            ++sentFailed;
            continue;
        }
        ++sentOk;
        std::ofstream(back, std::ios::binary) << "old";
        const double recvBound = ostrelsim::callBound(timeOut, 300, text.size() + 64, byte);
        const int32_t r = timed("RecvFile", recvBound, [&] { return d.RecvFile("SOAK", back.c_str()); });
        if (r >= 0) {
            ++receivedOk;
            corrupt += readAll(back) != text;
        } else {
            ++receivedFailed;
            unclean += readAll(back) != "old";
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (rssStart < 0 && elapsed > 30) {
            rssStart = residentKb(getpid());
            simStart = residentKb(sim.pid());
        }
        if (rssMid < 0 && elapsed > total / 2) {
            rssMid = residentKb(getpid());
            simMid = residentKb(sim.pid());
        }
    }
    const long rssEnd = residentKb(getpid()), simEnd = residentKb(sim.pid());
    d.ExitCOMM();
    std::filesystem::remove_all(dir);
    sim.stop();
    std::printf("soak %.0f s over the pseudo-terminal at 57600 baud, 2%% of frames dropped\n", total);
    std::printf("  calls %ld; commands %ld answered (%ld wrong), %ld failed\n", calls, commandsOk, wrongReplies,
                commandsFailed);
    std::printf("  SendFile %ld done, %ld failed; RecvFile %ld done (%ld not exact), %ld failed (%ld left the PC "
                "file changed)\n",
                sentOk, sentFailed, receivedOk, corrupt, receivedFailed, unclean);
    std::printf("  worst call: %s %.2f s against its bound %.2f s (%.0f%%)\n", worst.call.c_str(), worst.seconds,
                worst.bound, 100 * worst.share);
    std::printf("  memory (VmRSS) after 30 s / half way / at the end: stand-in %ld / %ld / %ld KB, "
                "ostrel-termsim %ld / %ld / %ld KB\n",
                rssStart, rssMid, rssEnd, simStart, simMid, simEnd);
    std::printf("  %s\n", sim.errors().c_str());
    const bool flat = rssStart > 0 && rssEnd - rssStart < 4096 && simEnd - simStart < 4096 &&
                      rssEnd - rssMid < 1024 && simEnd - simMid < 1024;
    const bool ok = wrongReplies == 0 && corrupt == 0 && unclean == 0 && worst.share <= 1.0 && flat && receivedOk > 0;
    return ok ? 0 : 1;
}
