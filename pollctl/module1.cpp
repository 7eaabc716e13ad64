#include "pollctl/module1.h"

#include "common/numbers.h"
#include "pollctl/statustable.h"

namespace pollctl {

int16_t CalcPollsPerPeriod(int firstAddress, int lastAddress) {
    const int n = lastAddress - firstAddress + 1;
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
    const int16_t counter =
        scheduling && pollCounter < kPriorityEvery ? static_cast<int16_t>(pollCounter + 1) : pollCounter;
    if (pollThis > 0)
        return {pollThis, true, false, counter};
    return {curAddress, false, false, counter};
}

} // namespace pollctl
