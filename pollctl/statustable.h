// The terminal status table: one small state machine per address 1 to 254, fed by poll
// results. applyPollResult is the whole rule; the control applies its outcome to the
// shared tables, the monitor's grid and the StatusChanged event. Toolkit-free.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pollctl {

constexpr int kMaxAddress = 254;

constexpr bool isTerminalAddress(int address) { return address >= 1 && address <= kMaxAddress; }

// Poll results as the poller library gives them.
enum PollResult : int { NoAnswer = 0, Answered = 1, MessageWaiting = 2, PollError = -1 };

// What a result does to an address's grid cell.
enum class CellLook {
    Unchanged,
    Absent,     // "__ " yellow
    Fault,      // ">< " red
    MarkYellow, // newly found
    MarkBlue,   // present
    MarkGreen,  // present, last poll brought a message
};

struct StatusStep {
    int16_t state;
    int16_t alive;
    CellLook look = CellLook::Unchanged;
    bool greyBackground = false; // the cell's background is written grey as well
    int16_t event = -1;          // StatusChanged code, -1 for none
};

// One result r for an address in `state` with answer counter `alive`.
StatusStep applyPollResult(int16_t state, int16_t alive, int r);

// The cell text of an address: its value modulo 100 in two digits and a blank ("07 ").
std::string twoDigitMark(int address);
inline constexpr const char *kAbsentText = "__ ";
inline constexpr const char *kFaultText = ">< ";

// Colours #RRGGBB as 0xRRGGBB.
namespace colour {
constexpr uint32_t yellow = 0xFFFF00, lightYellow = 0xFFFF80, blue = 0x0000FF, red = 0xFF0000,
                   green = 0x00FF00, grey = 0x808080, silver = 0xC0C0C0, lightOrange = 0xFFC080;
}

// Text colour of a look (Unchanged has none).
uint32_t lookColour(CellLook look);

// termState and termAlive, indexed by address; index 0 is unused.
struct StatusTables {
    std::array<int16_t, kMaxAddress + 1> termState{};
    std::array<int16_t, kMaxAddress + 1> termAlive{};
};

} // namespace pollctl
