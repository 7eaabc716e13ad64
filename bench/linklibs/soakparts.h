// What the soaks of the real line share: their length, the memory samples, the call that came
// closest to its bound, and files sent there and back.
#pragma once

#include "linklibs/binding.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace soak {

using Clock = std::chrono::steady_clock;

// SOAK_SECONDS, else `fallback`; the built-in world and the line's time kept at both ends.
inline double prepare(double fallback) {
    const char *env = std::getenv("SOAK_SECONDS");
    unsetenv("MOXTREL_SIM_WORLD");
    setenv("MOXTREL_SIM_TIME", "1", 1);
    return env ? std::atof(env) : fallback;
}

inline long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

inline std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Resident memory of this process and the far end, sampled after `first` seconds, half way
// and at the end: a bounded log or cache grows early and then stops, a leak keeps growing
// in the second half too.
struct Memory {
    pid_t farEnd;
    double first, total;
    long start = -1, farStart = -1, mid = -1, farMid = -1, end = -1, farEnd_ = -1;
    void sample(double elapsed) {
        if (start < 0 && elapsed > first) {
            start = residentKb(getpid());
            farStart = residentKb(farEnd);
        }
        if (mid < 0 && elapsed > total / 2) {
            mid = residentKb(getpid());
            farMid = residentKb(farEnd);
        }
    }
    void finish() {
        end = residentKb(getpid());
        farEnd_ = residentKb(farEnd);
    }
    bool flat() const {
        return start > 0 && end - start < 4096 && farEnd_ - farStart < 4096 && end - mid < 1024 && farEnd_ - farMid < 1024;
    }
    void print(const char *when) const {
        std::printf("  memory (VmRSS) %s / half way / at the end: libraries %ld / %ld / %ld KB, "
                    "ostrel-termsim %ld / %ld / %ld KB\n",
                    when, start, mid, end, farStart, farMid, farEnd_);
    }
};

// The call that came closest to its bound, how many went past it, and how many there were;
// noted from any thread.
struct Worst {
    std::mutex mutex;
    double seconds = 0, bound = 0, share = 0;
    long past = 0, calls = 0;
    std::string call;
    void note(const std::string &name, double s, double b) {
        std::lock_guard<std::mutex> g(mutex);
        ++calls;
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

// Lines of 1 to 60 letters, fewer than `lines` of them, each ended by CR LF.
inline std::string randomText(std::mt19937 &random, size_t lines) {
    std::string text;
    const size_t n = random() % lines;
    for (size_t i = 0; i < n; ++i)
        text += std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)) + "\r\n";
    return text;
}

// Commands whose reply is known: ECHO of a word gives the word back, or fails.
struct Commands {
    long ok = 0, failed = 0, wrong = 0;
    void echo(linklibs::Dorvc &d, Worst &worst, double bound, const std::string &word) {
        std::string reply = linklibs::makeBuffer(130, '-');
        if (timed(worst, "SendCommand", bound, [&] { return d.SendCommand(("ECHO " + word).c_str(), reply.data()); }) == 0)
            ++ok, wrong += std::string(reply.c_str()) != word;
        else
            ++failed;
    }
};

// Files there and back: each must arrive exact or fail cleanly (-1, the PC file it would
// replace untouched).
struct Transfers {
    long sentOk = 0, sentFailed = 0, receivedOk = 0, receivedFailed = 0, corrupt = 0, unclean = 0;
    // `bounds` gives the bound of SendFile and of RecvFile for the text's size. False when
    // the file did not go out, with the error number the library gave.
    template <typename Bounds>
    bool round(linklibs::Dorvc &d, Worst &worst, const std::string &dir, const std::string &text, Bounds bounds,
               int32_t &error) {
        const std::string pc = dir + "/out", back = dir + "/back";
        std::ofstream(pc, std::ios::binary) << text;
        const auto [sendBound, recvBound] = bounds(text.size());
        if (timed(worst, "SendFile", sendBound, [&] { return d.SendFile(pc.c_str(), "SOAK", 0, 0); }) < 0) {
            ++sentFailed;
            std::string why = linklibs::makeBuffer(130, '-');
            error = d.GetError(why.data());
            return false;
        }
        ++sentOk;
        std::ofstream(back, std::ios::binary) << "old";
        if (timed(worst, "RecvFile", recvBound, [&] { return d.RecvFile("SOAK", back.c_str()); }) >= 0) {
            ++receivedOk;
            corrupt += readAll(back) != text;
        } else {
            ++receivedFailed;
            unclean += readAll(back) != "old";
        }
        return true;
    }
    bool clean() const { return corrupt == 0 && unclean == 0 && receivedOk > 0; }
    void print() const {
        std::printf("  SendFile %ld done, %ld failed; RecvFile %ld done (%ld not exact), %ld failed (%ld left the PC "
                    "file changed)\n",
                    sentOk, sentFailed, receivedOk, corrupt, receivedFailed, unclean);
    }
};

} // namespace soak
