// A simulated terminal's flash as the simulator's control interface tells it: whether it
// runs or sits in its boot loader, its firmware version, and the pages erased and written
// since its boot loader last started.
#pragma once

#include "simulator/ostrelsim.h"

#include <cstdint>
#include <string>

namespace testsupport {

struct FlashState {
    int32_t mode = -1; // 1 boot loader, 0 running, -1 no such terminal
    std::string firmware;
    uint32_t erased = 0, written = 0;
};

inline FlashState flashOf(int32_t address) {
    FlashState s;
    char firmware[32] = {};
    s.mode = ostrelsim_flash(address, firmware, sizeof firmware, &s.erased, &s.written);
    s.firmware = firmware;
    return s;
}

} // namespace testsupport
