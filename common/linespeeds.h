// The speeds of a VEL58 line. The hosted control's Speed property and the stored speed
// index name a speed by its place in this table; the library takes the baud rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

inline constexpr std::array<int32_t, 4> kLineSpeeds{57600, 38400, 19200, 9600};

// The baud rate of a speed index; 0 for an index outside the table.
constexpr int32_t lineSpeed(int index) {
    return index >= 0 && index < int(kLineSpeeds.size()) ? kLineSpeeds[std::size_t(index)] : 0;
}

// The speed index of a baud rate; -1 for a rate the table does not hold.
constexpr int lineSpeedIndex(int32_t baud) {
    for (std::size_t i = 0; i < kLineSpeeds.size(); ++i)
        if (kLineSpeeds[i] == baud)
            return int(i);
    return -1;
}

} // namespace common
