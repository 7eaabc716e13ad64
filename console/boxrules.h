// The rules of the main window's number boxes and their scroll bars, and the reading of
// the Ethernet port box. Toolkit-free: the window reads its controls, asks these, and
// writes back what they answer.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Modes 4 (indirect) and 6 (Ethernet) take terminal address 0.
constexpr bool acceptsAddressZero(int mode) { return mode == 4 || mode == 6; }

// A number brought into a box's range; `corrected` when it had to move (the box beeps).
struct BoxValue {
    int value;
    bool corrected;
};

// A typed terminal address: 254 at most, at least 1 (0 in the modes that take it).
BoxValue typedAddress(int typed, int mode);
// The address scroll bar (0 to 256, address = 255 - value) after a step: past the top it
// wraps to the mode's lowest address, past the bottom to 254. Gives the bar's new value.
int addressScrollValue(int value, int mode);

// A typed character code: 1 to 255.
BoxValue typedCharacterCode(int typed);
// The character scroll bar (0 to 257, code = 256 - value) after a step: 257 wraps to 1 and
// 0 to 256. Gives the bar's new value.
int characterScrollValue(int value);

// The Ethernet mode's port box: "21.33" is hexadecimal 2133 with the dots removed (read
// unsigned, so "FF.FF" is 65535); a text without dots is a decimal number.
int32_t ethernetPort(std::string_view text);

} // namespace console
