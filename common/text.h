// Small text helpers shared by the console and the simulator. Toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Blanks removed from both ends (tabs and other bytes stay).
std::string_view trimBlanks(std::string_view text);

// Terminal bytes made safe to print on a text terminal, as UTF-8. The input is 8-bit text
// (byte n is character n): tab and the printable characters stay; other control characters
// (0-31, 127 and 128-159, which a terminal may act on) become visible escapes such as \x1b.
std::string visibleBytes(std::string_view latin1);

// A name as the system gives it (a file name, an argument): valid UTF-8 stays, control
// characters and bytes that are no UTF-8 become escapes such as \xff.
std::string visibleName(std::string_view bytes);

} // namespace common
