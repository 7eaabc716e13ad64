// A poller library that answers at once, so a benchmark sees only the control's own work.
// Mode 0: every terminal answers. Mode 1: each poll of an address alternates between an
// answer and a garbled exchange, so every poll rewrites its grid cell.
#include "linklibs/vel58c.h"

#include <array>
#include <cstddef>

#define INSTANT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int mode = 0;
std::array<bool, 256> garbleNext{};
} // namespace

INSTANT_EXPORT void instantvel58c_mode(int m) { mode = m; }

INSTANT_EXPORT int32_t InitV58(int32_t, int32_t, int32_t, int32_t) { return 0; }
INSTANT_EXPORT int32_t ResetV58(void) { return 0; }
INSTANT_EXPORT int32_t ChgSpeedV58(int32_t) { return 0; }
INSTANT_EXPORT int32_t RetryNum(void) { return 3; }
INSTANT_EXPORT int32_t SendMsg(int32_t, char *) { return 0; }

INSTANT_EXPORT int32_t PollTerm(int32_t nAddress, char *) {
    if (mode == 0 || nAddress < 0 || nAddress > 255)
        return 1;
    const bool garble = garbleNext[std::size_t(nAddress)];
    garbleNext[std::size_t(nAddress)] = !garble;
    return garble ? -1 : 1;
}
