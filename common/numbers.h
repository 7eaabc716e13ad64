// Numbers as the operator types them and as the windows show them.
//
// readNumber follows the console's reading rule: blanks, tabs and line feeds are
// ignored anywhere; an optional sign, digits, a "." fraction and an exponent (E or D)
// are taken; "&H"/"&O" read hexadecimal/octal, where up to four hexadecimal digits
// are a 16-bit signed value ("&HFFFF" is -1, "&O177777" 65535); reading stops at
// the first character that does not fit; a text without a number reads 0.
// Toolkit-free: byte strings in, values and byte strings out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

double readNumber(std::string_view text);

// True when the reading rule finds a number at the text's start, so a text that reads 0
// is told from one that holds none ("abc", "", "-", "&H").
bool holdsNumber(std::string_view text);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int64_t roundHalfEven(double value);

// readNumber rounded and clamped to the 32-bit range: the "whole number" of a text box.
int32_t readWholeNumber(std::string_view text);

// Plain decimal ("-1", "0", "12").
std::string decimalText(int64_t value);

// One blank before a value that is not negative (" 2", "-3").
std::string signedNumberText(int64_t value);

enum class ElapsedPattern {
    NoLeadingZero, // "###.##": .25, 2.
    TwoDigits,     // "0#.##": 00.25, 02.
};

// Seconds with at most two decimals and the point always written.
std::string elapsedText(double seconds, ElapsedPattern pattern);

// Upper-case hexadecimal without prefix (1016 -> "3F8"); negative values as two's complement.
std::string hexText(int64_t value);

} // namespace common
