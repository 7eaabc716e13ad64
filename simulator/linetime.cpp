#include "simulator/linetime.h"
#include "simulator/wire.h"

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

std::atomic<bool> &timingFlag() {
    static std::atomic<bool> flag{timingFromEnvironment()};
    return flag;
}

struct Lines {
    std::mutex mutex;
    timespec busyUntil[2]{};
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
    t.tv_sec += static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

} // namespace

bool timing() { return timingFlag().load(std::memory_order_relaxed); }
void setTiming(bool on) { timingFlag().store(on); }
void resetTiming() { setTiming(timingFromEnvironment()); }

double byteSeconds(int baud, int bits) { return baud > 0 ? static_cast<double>(bits) / baud : 0.0; }

size_t framedBytes(size_t payload) {
    size_t frames = payload == 0 ? 1 : (payload + wire::MaxPayload - 1) / wire::MaxPayload;
    return payload + frames * wire::FrameOverhead;
}

void pace(LineId line, double seconds) {
    if (seconds <= 0)
        return;
    Lines &l = lines();
    timespec until{};
    {
        std::lock_guard lock(l.mutex);
        l.spent += seconds;
        if (!timing())
            return;
        timespec start = now();
        timespec &busy = l.busyUntil[static_cast<int>(line)];
        if (before(start, busy))
            start = busy;
        busy = plus(start, seconds);
        until = busy;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

double spentSeconds() {
    std::lock_guard lock(lines().mutex);
    return lines().spent;
}

void resetSpent() {
    std::lock_guard lock(lines().mutex);
    lines().spent = 0;
}

} // namespace ostrelsim
