// The polling arithmetic of the control: polls per tick, the sweep order, the priority
// address and the grid geometry. Toolkit-free.
#pragma once

#include <cstdint>

namespace pollctl {

// Polls per 50 ms tick so that one sweep over first..last spans about 200 ms (up to 100
// addresses) or 318 ms (more); halves round to the even neighbour.
int16_t CalcPollsPerPeriod(int firstAddress, int lastAddress);

// The automatic poll after `address`: first..last, then 254 once, then back to first.
struct SweepStep {
    int16_t next;
    bool sweepEnded; // back at the first address: the sweep indicator blinks
};
SweepStep nextSweepAddress(int address, int firstAddress, int lastAddress);

// The sweep indicator's next fill: grey becomes silver, anything else grey.
uint32_t nextSweepColour(uint32_t current);

// Every seventh automatic poll goes to the priority address; the sweep is not disturbed.
inline constexpr int kPriorityEvery = 7;

struct PollChoice {
    int address;
    bool fromPollThis; // the one-shot PollThis was used (and is now spent)
    bool priority;     // the priority address: the sweep does not advance
    int16_t pollCounter;
};
// pollCounter is 0 until polling was first started; the priority address takes its
// turn only after that, and only when it is a terminal address. Only automatic polls (the
// timer's) count towards it: a poll the operator or the host asks for goes where asked.
PollChoice choosePollAddress(int pollThis, int curAddress, int intensifAddress, int16_t pollCounter,
                             bool automatic = true);

// The monitor's range rules. UpdateRange: the last address from the first and the count,
// capped at 253, and the grid cells that leave or enter the range (spans within 0 to 254,
// empty when from > to).
struct CellSpan {
    int from = 1;
    int to = 0;
};
struct RangeUpdate {
    int16_t last;
    bool capped; // the count entry now counts first..253
    CellSpan hideAtEnd, showAtEnd, hideAtStart, showAtStart;
};
RangeUpdate updateRange(int first, int count, int prevFirst, int prevLast);
// A count typed into the count list; one below 1 polls the usual 50.
int typedRangeCount(int typed);
// A start typed into the start list: 0 keeps the previous start, others come into 1..253.
int typedRangeStart(int typed, int previous);

// Grid cell i (1 to 254) in the monitor's drawing units: 50 cells to a row.
constexpr int cellTop(int i) { return 3 + 13 * ((i - 1) / 50); }
constexpr int cellLeft(int i) { return 14 + 10 * ((i - 1) % 50); }

} // namespace pollctl
