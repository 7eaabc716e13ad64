// The items every Tarnex of the process shares: the line settings, the polled range, the
// running state, the status tables, the message queue and the one monitor window.
// A new control puts them back to their start values, except the status tables and an
// existing monitor window.
#pragma once

#include "pollctl/statustable.h"

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

namespace pollctl {

class MonitorWindow;

struct QueuedMessage {
    int16_t source = 0;
    QString text;
};

enum class FrameOutcome { Answered, Lost, NoTerminal };

// A poll's outcome by its result and the address's state before it: silence where no
// terminal is (state 0, absent) is no lost frame; silence from a terminal, or a garbled
// answer, is.
constexpr FrameOutcome pollOutcome(int result, int16_t stateBefore) {
    if (result == Answered || result == MessageWaiting)
        return FrameOutcome::Answered;
    return result == NoAnswer && stateBefore == 0 ? FrameOutcome::NoTerminal : FrameOutcome::Lost;
}

// The control's exchanges with the line since polling was last started: every poll and
// every message sent, answered, lost (no answer from a terminal, or one that came garbled)
// or sent where no terminal answers.
struct FrameCounts {
    uint64_t sent = 0;
    uint64_t answered = 0;
    uint64_t lost = 0;
    uint64_t noTerminal = 0;
    void count(FrameOutcome outcome) {
        ++sent;
        ++(outcome == FrameOutcome::Answered ? answered : outcome == FrameOutcome::Lost ? lost : noTerminal);
    }
};

struct TarnexShared {
    int32_t port = 1;
    int32_t rtsMode = 2;
    int32_t speedIndex = 0;
    int16_t firstAddress = 1;
    int16_t lastAddress = 250;
    int16_t pollsPerTick = 0;
    bool running = false;
    bool lineReady = false;
    bool polling = false;
    int16_t curAddress = 1;
    int16_t clickedAddress = 0; // below 0: a click waits for the next tick
    QString version;
    StatusTables tables;
    // Entries 1 to 100; read and write positions run 1 to 100 and wrap.
    std::array<QueuedMessage, 101> msgQueue;
    int msgRead = 1;
    int msgWrite = 1;
    QPointer<MonitorWindow> monitor;
    FrameCounts frames;

    void resetForNewControl();
    void clearStatusTables() { tables = StatusTables{}; }
};

TarnexShared &shared();

// FormWidth and FormHeight of a monitor window that is not shown.
inline constexpr short kHiddenMonitorSize = 999;

inline constexpr int kVersionMajor = 1, kVersionMinor = 1, kVersionRevision = 0;

} // namespace pollctl
