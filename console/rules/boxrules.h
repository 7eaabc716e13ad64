// The rules of the main window's number boxes and their scroll bars. Toolkit-free: the
// window reads its controls, asks these, and writes back what they answer.
#pragma once

#include "session/channelmode.h"
#include <string_view>

namespace console {

using session::acceptsAddressZero;

// A number brought into a box's range; `corrected` when it had to move (the box beeps).
struct BoxValue {
    int value;
    bool corrected;
};

// A typed terminal address: 254 at most, at least 1 (0 in the modes that take it).
BoxValue typedAddress(int typed, int mode);
// A terminal address read from the settings file as a number the 3-character address box
// holds (-99 to 999) and its rules treat as they treat the stored one; a text without a
// number reads 0.
int storedAddress(std::string_view stored);
// The address scroll bar (0 to 256, address = 255 - value) after a step: past the top it
// wraps to the mode's lowest address, past the bottom to 254. Gives the bar's new value.
int addressScrollValue(int value, int mode);

// A typed character code: 1 to 255.
BoxValue typedCharacterCode(int typed);
// The character scroll bar (0 to 257, code = 256 - value) after a step: 257 wraps to 1 and
// 0 to 256. Gives the bar's new value.
int characterScrollValue(int value);

} // namespace console
