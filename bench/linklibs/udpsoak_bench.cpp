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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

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

// The call that came closest to its bound, and how many went past it.
struct Worst {
    std::mutex mutex;
    double seconds = 0, bound = 0, share = 0;
    long past = 0;
    std::string call;
    void note(const std::string &name, double s, double b) {
        std::lock_guard<std::mutex> g(mutex);
        past += s > b;
        if (s / b > share) {
            share = s / b;
            seconds = s;
            bound = b;
            call = name;
        }
    }
};

template <typename Call> auto timed(Worst &worst, const std::string &name, double bound, Call call) {
    const auto start = Clock::now();
    const auto r = call();
    worst.note(name, std::chrono::duration<double>(Clock::now() - start).count(), bound);
    return r;
}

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
    const char *env = std::getenv("SOAK_SECONDS");
    const double total = env ? std::atof(env) : 1200;
    unsetenv("MOXTREL_SIM_WORLD");
    setenv("MOXTREL_SIM_TIME", "1", 1);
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
    std::mt19937 random(20270103);
    long commandsOk = 0, commandsFailed = 0, wrongReplies = 0;
    long sentOk = 0, sentFailed = 0, receivedOk = 0, receivedFailed = 0, corrupt = 0, unclean = 0;
    long rssStart = -1, simStart = -1, rssMid = -1, simMid = -1;
    const auto start = Clock::now();
    std::map<int32_t, long> sendErrors; // what the failed SendFile calls said
    while (std::chrono::duration<double>(Clock::now() - start).count() < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (rssStart < 0 && elapsed > std::min(30.0, total / 4)) {
            rssStart = residentKb(getpid());
            simStart = residentKb(sim.pid());
        }
        if (rssMid < 0 && elapsed > total / 2) {
            rssMid = residentKb(getpid());
            simMid = residentKb(sim.pid());
        }
        for (int i = 0; i < 5; ++i) {
            const std::string word = "soak" + std::to_string(random() % 100000);
            std::string reply = linklibs::makeBuffer(130, '-');
            const int32_t r =
                timed(worst, "SendCommand", small, [&] { return d.SendCommand(("ECHO " + word).c_str(), reply.data()); });
            if (r == 0)
                ++commandsOk, wrongReplies += std::string(reply.c_str()) != word;
            else
                ++commandsFailed;
            if (timed(worst, "PostCommand", small, [&] { return d.PostCommand(("ECHO " + word).c_str()); }) == 0) {
                std::string posted = linklibs::makeBuffer(130, '-');
                if (timed(worst, "GetResponse", small, [&] { return d.GetResponse(posted.data()); }) == 0)
                    wrongReplies += std::string(posted.c_str()) != word;
            }
        }
        // A file of 0 to 20 KB there and back.
        std::string text;
        const size_t lines = random() % 330;
        for (size_t i = 0; i < lines; ++i)
            text += std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)) + "\r\n";
        const std::string pc = dir + "/out", back = dir + "/back";
        std::ofstream(pc, std::ios::binary) << text;
        // The room asked first, then the file.
        const double sendBound = 2 * small + ostrelsim::callBound(timeOut, text.size() + 400, 16, udpByte);
        const int32_t s = timed(worst, "SendFile", sendBound, [&] { return d.SendFile(pc.c_str(), "SOAK", 0, 0); });
        if (s < 0) {
            ++sentFailed;
            std::string error = linklibs::makeBuffer(130, '-');
            ++sendErrors[d.GetError(error.data())];
            continue;
        }
        ++sentOk;
        std::ofstream(back, std::ios::binary) << "old";
        const double recvBound = small + ostrelsim::callBound(timeOut, 300, text.size() + 64, udpByte);
        const int32_t r = timed(worst, "RecvFile", recvBound, [&] { return d.RecvFile("SOAK", back.c_str()); });
        if (r >= 0) {
            ++receivedOk;
            corrupt += readAll(back) != text;
        } else {
            ++receivedFailed;
            unclean += readAll(back) != "old";
        }
    }
    stop = true;
    poller.join();
    const long rssEnd = residentKb(getpid()), simEnd = residentKb(sim.pid());
    v.ResetV58();
    d.ExitCOMM();
    std::filesystem::remove_all(dir);
    sim.stop();
    std::printf("soak %.0f s: polls on the pseudo-terminal at 57600 baud, files and commands over UDP; 2%% of "
                "frames dropped, 1 in 20 duplicated\n",
                total);
    std::printf("  polls %ld: %ld wrong, %ld missed (silence where a terminal is)\n", polls.load(), pollsWrong.load(),
                pollsMissed.load());
    std::printf("  commands %ld answered (%ld replies wrong), %ld failed\n", commandsOk, wrongReplies, commandsFailed);
    std::printf("  SendFile %ld done, %ld failed; RecvFile %ld done (%ld not exact), %ld failed (%ld left the PC "
                "file changed)\n",
                sentOk, sentFailed, receivedOk, corrupt, receivedFailed, unclean);
    for (const auto &[error, count] : sendErrors)
        std::printf("    SendFile failed %ld times with error %d\n", count, static_cast<int>(error));
    std::printf("  calls past their bound: %ld; worst: %s %.2f s against %.2f s (%.0f%%)\n", worst.past,
                worst.call.c_str(), worst.seconds, worst.bound, 100 * worst.share);
    std::printf("  memory (VmRSS) at the start / half way / at the end: libraries %ld / %ld / %ld KB, "
                "ostrel-termsim %ld / %ld / %ld KB\n",
                rssStart, rssMid, rssEnd, simStart, simMid, simEnd);
    std::printf("  %s\n", sim.errors().c_str());
    const bool flat = rssStart > 0 && rssEnd - rssStart < 4096 && simEnd - simStart < 4096 &&
                      rssEnd - rssMid < 1024 && simEnd - simMid < 1024;
    const bool ok = wrongReplies == 0 && corrupt == 0 && unclean == 0 && pollsWrong == 0 && worst.past == 0 && flat &&
                    receivedOk > 0 && polls > 0;
    return ok ? 0 : 1;
}
