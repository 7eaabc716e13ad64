/*
 * Plain arithmetic with no stored state: the caller passes in the current addresses and counter
 * and keeps what comes back. One poll is chosen from a one-shot request, the priority address or
 * the sweep, while a range change comes back as spans of cells to hide and show.
 */
#include "pollctl/module1.h"

#include "common/numbers.h"
#include "pollctl/statustable.h"

#include <algorithm>

namespace pollctl {

int16_t CalcPollsPerPeriod(int firstAddress, int lastAddress) {
    const int n = lastAddress - firstAddress + 1;
    // 50 addresses give 50 / 4 = 12.5, rounded to 12; 254 give 254 / 6.36, about 39.9, so 40.
    const double base = n > 100 ? 318.0 : 200.0;
    return static_cast<int16_t>(common::roundHalfEven(n / (base / 50.0)));
}

SweepStep nextSweepAddress(int address, int firstAddress, int lastAddress) {
    if (address < lastAddress)
        return {static_cast<int16_t>(address + 1), false};
    if (address < kMaxAddress)
        return {kMaxAddress, false};
    return {static_cast<int16_t>(firstAddress), true};
}

uint32_t nextSweepColour(uint32_t current) { return current == colour::grey ? colour::silver : colour::grey; }

PollChoice choosePollAddress(int pollThis, int curAddress, int intensifAddress, int16_t pollCounter,
                             bool automatic) {
    const bool scheduling = automatic && pollCounter != 0 && isTerminalAddress(intensifAddress);
    if (scheduling && pollThis <= 0 && pollCounter >= kPriorityEvery)
        return {intensifAddress, false, true, 1};
    // The counter climbs from 1 to 7 and waits there. A one-shot request at 7 goes first and
    // leaves it at 7, so the priority address gets the next automatic poll that has no request.
    const int16_t counter =
        scheduling && pollCounter < kPriorityEvery ? static_cast<int16_t>(pollCounter + 1) : pollCounter;
    if (pollThis > 0)
        return {pollThis, true, false, counter};
    return {curAddress, false, false, counter};
}

namespace {
constexpr int kHighestRangeEnd = 253;
int cellIndex(int i) { return std::clamp(i, 0, int(kMaxAddress)); }
CellSpan span(int from, int to) { return {cellIndex(from), cellIndex(to)}; }
} // namespace

RangeUpdate updateRange(int first, int count, int prevFirst, int prevLast) {
    // Start 201 with count 100 wants 300, so last becomes 253 and capped is set.
    const int wanted = first + std::clamp(count, 1, int(kMaxAddress)) - 1;
    RangeUpdate r{static_cast<int16_t>(std::min(wanted, kHighestRangeEnd)), wanted > kHighestRangeEnd, {}, {}, {}, {}};
    if (prevLast > r.last)
        r.hideAtEnd = span(r.last + 1, prevLast);
    else if (prevLast < r.last)
        r.showAtEnd = span(prevLast + 1, r.last);
    if (prevFirst < first)
        r.hideAtStart = span(prevFirst, first - 1);
    else if (prevFirst > first)
        r.showAtStart = span(first, prevFirst - 1);
    return r;
}

int typedRangeCount(int typed) { return typed < 1 ? 50 : typed; }

int typedRangeStart(int typed, int previous) {
    // -5 becomes 1 and 300 becomes 253.
    return typed == 0 ? previous : std::clamp(typed, 1, kHighestRangeEnd);
}

} // namespace pollctl
