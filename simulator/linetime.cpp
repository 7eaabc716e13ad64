#include "simulator/linetime.h"
#include "simulator/wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <time.h>

namespace ostrelsim {

namespace {

bool timingFromEnvironment() {
    const char *v = std::getenv("MOXTREL_SIM_TIME");
    return !(v && std::strcmp(v, "0") == 0);
}

std::atomic<bool> &realLineFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool> &timingFlag() {
    static std::atomic<bool> flag{timingFromEnvironment()};
    return flag;
}

constexpr double MaxForgivenSeconds = 0.01;
// A caller counts as coming straight back within this time of waking.
constexpr double StraightBackSeconds = 0.002;

struct Lines {
    std::mutex mutex;
    timespec busyUntil[2]{};
    // How late the last sleep on the line woke, and when, while no later exchange was booked.
    double overslept[2]{};
    timespec woke[2]{};
    double spent = 0;
};

Lines &lines() {
    static Lines l;
    return l;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec plus(timespec t, double seconds) {
    long long ns = t.tv_nsec + static_cast<long long>(seconds * 1e9);
    long long sec = ns / 1000000000;
    ns %= 1000000000;
    if (ns < 0) {
        ns += 1000000000;
        --sec;
    }
    t.tv_sec += static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(ns);
    return t;
}

double minus(const timespec &a, const timespec &b) {
    return static_cast<double>(a.tv_sec - b.tv_sec) + static_cast<double>(a.tv_nsec - b.tv_nsec) / 1e9;
}

} // namespace

bool timing() { return timingFlag().load(std::memory_order_relaxed); }
void setTiming(bool on) { timingFlag().store(on); }
void resetTiming() { setTiming(timingFromEnvironment()); }
bool bytesOnRealLine() { return realLineFlag().load(std::memory_order_relaxed); }
void setBytesOnRealLine(bool on) { realLineFlag().store(on); }

double byteSeconds(int baud, int bits) { return baud > 0 ? static_cast<double>(bits) / baud : 0.0; }

size_t framedBytes(size_t payload) {
    // Every message ends with its CRC-32, which the frames carry like the payload.
    const size_t carried = payload + 4;
    const size_t frames = (carried + wire::MaxPayload - 1) / wire::MaxPayload;
    return carried + frames * wire::FrameOverhead;
}

bool pace(LineId line, double seconds, const std::atomic<bool> *stop) {
    if (seconds <= 0)
        return true;
    Lines &l = lines();
    timespec until{};
    {
        std::lock_guard lock(l.mutex);
        l.spent += seconds;
        if (!timing())
            return true;
        const int i = static_cast<int>(line);
        timespec start = now();
        timespec &busy = l.busyUntil[i];
        // A caller that slept through its last exchange and comes straight back is late by
        // the scheduler's wake-up; that lateness is not the line's, so the next exchange
        // starts that much earlier (never before the line is free). Only the caller's own
        // time adds up. A caller that comes back later waits its exchange out in full.
        if (minus(start, l.woke[i]) <= StraightBackSeconds)
            start = plus(start, -l.overslept[i]);
        l.overslept[i] = 0;
        if (before(start, busy))
            start = busy;
        busy = plus(start, seconds);
        until = busy;
    }
    if (stop) {
        // In short steps, so a stop is seen at once.
        for (timespec at = now(); before(at, until); at = now()) {
            if (stop->load()) {
                std::lock_guard lock(l.mutex);
                const int i = static_cast<int>(line);
                if (l.busyUntil[i].tv_sec == until.tv_sec && l.busyUntil[i].tv_nsec == until.tv_nsec)
                    l.busyUntil[i] = at;
                return false;
            }
            const timespec step = std::min(plus(at, 0.005), until, [](const timespec &a, const timespec &b) {
                return before(a, b);
            });
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &step, nullptr) == EINTR) {
            }
        }
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    const timespec woke = now();
    std::lock_guard lock(l.mutex);
    const int i = static_cast<int>(line);
    const timespec &busy = l.busyUntil[i];
    if (!before(woke, until) && busy.tv_sec == until.tv_sec && busy.tv_nsec == until.tv_nsec) {
        l.overslept[i] = std::min(minus(woke, until), MaxForgivenSeconds);
        l.woke[i] = woke;
    }
    return true;
}

double spentSeconds() {
    std::lock_guard lock(lines().mutex);
    return lines().spent;
}

void resetSpent() {
    std::lock_guard lock(lines().mutex);
    lines().spent = 0;
    for (double &o : lines().overslept)
        o = 0;
}

} // namespace ostrelsim
