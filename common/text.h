// Small text helpers shared by the console and the simulator. Toolkit-free.
#pragma once

#include <string_view>

namespace common {

// Blanks removed from both ends (tabs and other bytes stay).
std::string_view trimBlanks(std::string_view text);

} // namespace common
