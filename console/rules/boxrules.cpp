/*
 * Clamps typed numbers to their range, with a flag that is true when the number was changed, and
 * wraps scroll values that run past either end.
 */
#include "rules/boxrules.h"

#include "common/numbers.h"

namespace console {

BoxValue typedAddress(int typed, int mode) {
    const int lowest = acceptsAddressZero(mode) ? 0 : 1;
    if (typed > 254)
        return {254, true};
    // Typing 0 gives 1 where the mode has no address zero.
    if (typed < lowest)
        return {lowest, true};
    return {typed, false};
}

int storedAddress(std::string_view stored) {
    const int n = common::readWholeNumber(stored);
    return n < -99 ? -99 : n > 999 ? 999 : n;
}

int addressScrollValue(int value, int mode) {
    const bool zeroAllowed = acceptsAddressZero(mode);
    if (value == 0)
        return zeroAllowed ? 255 : 254; // past the top: the mode's lowest address
    // Scroll values run against the addresses: 1 is address 254, 254 is address 1, and 255 is
    // address 0 where allowed.
    if (value == (zeroAllowed ? 256 : 255) || value == 256)
        return 1; // past the bottom: 254
    return value;
}

BoxValue typedCharacterCode(int typed) {
    if (typed > 255)
        return {255, true};
    if (typed < 1)
        return {1, true};
    return {typed, false};
}

// Wraps within 1 to 256.
int characterScrollValue(int value) {
    if (value == 257)
        return 1;
    if (value == 0)
        return 256;
    return value;
}

} // namespace console
