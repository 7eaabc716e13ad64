// Small text helpers shared by the console and the simulator. Toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Blanks removed from both ends (tabs and other bytes stay).
std::string_view trimBlanks(std::string_view text);

// How terminal bytes are shown to people. The control characters 0-31 always become
// escapes (\x1b): a terminal acts on them and a list or a file line would break on them.
// The rest depends on where the text goes.
struct ShownBytes {
    enum class High : char {
        Latin1AsUtf8, // byte n is character n, written as UTF-8
        Kept,         // written as it is (the text is already what the place shows)
        Escaped,      // an escape, so the text stays plain ASCII
    };
    bool escapeTab = false;        // else tab stays
    bool escapeDelAndC1 = true;    // 127 and 128-159, which a terminal may also act on
    bool escapeBackslash = false;  // so that no data byte reads as an escape
    High high = High::Latin1AsUtf8; // bytes 160-255 (and 128-159 when those stay)
    bool capitals = false;         // \x1B rather than \x1b
};

// The bytes shown as `how` says.
std::string showBytes(std::string_view bytes, const ShownBytes &how);

// Terminal bytes made safe to print on a text terminal, as UTF-8. The input is 8-bit text
// (byte n is character n): tab and the printable characters stay; other control characters
// (0-31, 127 and 128-159, which a terminal may act on) become visible escapes such as \x1b.
std::string visibleBytes(std::string_view latin1);

// A name as the system gives it (a file name, an argument): valid UTF-8 stays, control
// characters and bytes that are no UTF-8 become escapes such as \xff.
std::string visibleName(std::string_view bytes);

} // namespace common
