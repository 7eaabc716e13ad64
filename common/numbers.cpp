/*
 * Turns typed text into numbers and values back into text. Both parsers walk the text through a
 * Cursor, so readNumber and holdsNumber skip the same characters, and readWholeNumber chains
 * readNumber, roundHalfEven and a clamp. Nothing here reports an error: text without a number and
 * non-finite values become 0, so a caller who must tell a typed 0 from no number asks holdsNumber.
 */
#include "common/numbers.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace common {
namespace {

bool isIgnored(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit too large for the base also gives -1, so the 8 in "&O78" ends the number at 7.
    return v < base ? v : -1;
}

// Walks a text skipping the ignored characters, so every step sees the next character
// that counts.
struct Cursor {
    std::string_view text;
    size_t pos = 0;
    // The '\0' at the end matches no digit, sign or point, so the reading loops stop there without
    // a bounds check. take() steps over one raw character and so must follow a peek(), which has
    // moved past the ignored ones.
    char peek() {
        while (pos < text.size() && isIgnored(text[pos]))
            ++pos;
        return pos < text.size() ? text[pos] : '\0';
    }
    void take() { ++pos; }
};

double readRadix(Cursor &cur, int base) {
    uint64_t value = 0;
    int digits = 0;
    for (int d; (d = digitValue(cur.peek(), base)) >= 0; cur.take()) {
        // Only the low 32 bits are kept, so "&H123456789" reads as hexadecimal 23456789.
        value = (value * base + d) & 0xFFFFFFFFull;
        // Leading zeros count as digits: "&HFFFF" is -1, but "&H0FFFF" has five digits and reads
        // 65535.
        ++digits;
    }
    // Up to four hexadecimal digits read as a 16-bit signed number; octal reads as written.
    if (base == 16 && digits <= 4)
        return static_cast<int16_t>(static_cast<uint16_t>(value));
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace

double readNumber(std::string_view text) {
    Cursor cur{text};
    if (cur.peek() == '&') {
        cur.take();
        char kind = cur.peek();
        if (kind == 'H' || kind == 'h') {
            cur.take();
            return readRadix(cur, 16);
        }
        if (kind == 'O' || kind == 'o') {
            cur.take();
            return readRadix(cur, 8);
        }
        return 0;
    }
    // The accepted characters are gathered without blanks because strtod would stop at one: "1
    // 2.5" is handed over as "12.5".
    std::string collected;
    if (char c = cur.peek(); c == '+' || c == '-') {
        collected += c;
        cur.take();
    }
    bool anyDigit = false;
    for (char c; (c = cur.peek()) >= '0' && c <= '9'; cur.take()) {
        collected += c;
        anyDigit = true;
    }
    if (cur.peek() == '.') {
        collected += '.';
        cur.take();
        for (char c; (c = cur.peek()) >= '0' && c <= '9'; cur.take()) {
            collected += c;
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0;
    if (char e = cur.peek(); e == 'E' || e == 'e' || e == 'D' || e == 'd') {
        cur.take();
        // Always "e", since strtod does not know D as an exponent mark.
        std::string exponent = "e";
        if (char s = cur.peek(); s == '+' || s == '-') {
            exponent += s;
            cur.take();
        }
        bool expDigit = false;
        for (char c; (c = cur.peek()) >= '0' && c <= '9'; cur.take()) {
            exponent += c;
            expDigit = true;
        }
        // An exponent mark without digits is dropped, so "5E+" reads 5.
        if (expDigit)
            collected += exponent;
    }
    double value = std::strtod(collected.c_str(), nullptr);
    // An overflow such as "1E999" comes back infinite and reads 0.
    return std::isfinite(value) ? value : 0;
}

bool holdsNumber(std::string_view text) {
    Cursor cur{text};
    if (cur.peek() == '&') {
        cur.take();
        const char kind = cur.peek();
        const int base = kind == 'H' || kind == 'h' ? 16 : kind == 'O' || kind == 'o' ? 8 : 0;
        if (base == 0)
            return false;
        cur.take();
        // One valid digit after the prefix is enough; "&O8" holds no number.
        return digitValue(cur.peek(), base) >= 0;
    }
    if (char c = cur.peek(); c == '+' || c == '-')
        cur.take();
    if (cur.peek() == '.')
        cur.take();
    const char c = cur.peek();
    return c >= '0' && c <= '9';
}

int64_t roundHalfEven(double value) {
    if (!std::isfinite(value))
        return 0;
    double r = std::nearbyint(value); // the default rounding mode is to nearest, ties to even
    // The bound lies just below 2^63, so the cast below never gets a value outside the 64-bit
    // range, which would be undefined.
    if (r >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int32_t readWholeNumber(std::string_view text) {
    // Rounding comes before the clamp and in 64 bits, so "3E9" is still whole here and then
    // becomes 2147483647.
    int64_t v = roundHalfEven(readNumber(text));
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string decimalText(int64_t value) { return std::to_string(value); }

std::string signedNumberText(int64_t value) { return value < 0 ? std::to_string(value) : " " + std::to_string(value); }

std::string elapsedText(double seconds, ElapsedPattern pattern) {
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounding to whole cents before the split lets the carry reach the seconds: 1.999 becomes 200
    // cents and shows as "2.", not as 1 with 100 hundredths.
    auto cents = static_cast<long long>(std::llround(seconds * 100));
    long long whole = cents / 100;
    int frac = static_cast<int>(cents % 100);
    char buf[48];
    std::string out;
    if (pattern == ElapsedPattern::TwoDigits) {
        std::snprintf(buf, sizeof buf, "%02lld", whole);
        out = buf;
    } else if (whole != 0) {
        out = std::to_string(whole);
    }
    out += '.';
    // A trailing zero is left out but a leading one stays: 5 cents give "05", 50 give "5", and 0
    // gives nothing after the point.
    if (frac % 10 != 0) {
        std::snprintf(buf, sizeof buf, "%02d", frac);
        out += buf;
    } else if (frac != 0) {
        out += static_cast<char>('0' + frac / 10);
    }
    return out;
}

std::string hexText(int64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    return buf;
}

} // namespace common
