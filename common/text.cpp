/*
 * Turns bytes into text fit to show, and trims blanks. Two paths share one escape writer:
 * showBytes judges each byte alone by the caller's options, while visibleName decodes UTF-8 first
 * and judges whole code points. Nothing is kept between calls.
 */
#include "common/text.h"

namespace common {

// The result is a view into the caller's bytes, so they must outlive it; all-blank input gives an
// empty view.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace common

namespace common {

namespace {

void escape(std::string &out, unsigned char byte, bool capitals = false) {
    const char *digits = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The order matters: 127 passes the printable test and, when DEL stays, the last line leaves it
// alone even under High::Escaped.
bool escapes(unsigned char byte, const ShownBytes &how) {
    if (byte < 32)
        return byte != '\t' || how.escapeTab;
    if (byte == '\\')
        return how.escapeBackslash;
    if (byte < 127)
        return false;
    if (byte < 160 && how.escapeDelAndC1)
        return true;
    return byte >= 128 && how.high == ShownBytes::High::Escaped;
}

bool isControl(unsigned code) { return (code < 32 && code != '\t') || (code >= 127 && code < 160); }

// The length of the UTF-8 sequence at the start of `s` and its code point; 0 when it is none.
size_t utf8Sequence(std::string_view s, unsigned &code) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length > s.size())
        return 0;
    // The shift leaves only the lead's payload bits: for C3 A9 the mask is 0x1F, giving 3, and the
    // loop makes it 0xE9.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b(i) & 0x3F);
    }
    // Smallest code point per length, so overlong forms fail: C0 80 decodes to 0, below 0x80.
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string showBytes(std::string_view bytes, const ShownBytes &how) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (escapes(byte, how)) {
            escape(out, byte, how.capitals);
        } else if (byte < 0x80 || how.high != ShownBytes::High::Latin1AsUtf8) {
            out += c;
        } else {
            // Two bytes suffice up to 255: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string visibleBytes(std::string_view latin1) { return showBytes(latin1, ShownBytes{}); }

std::string visibleName(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        unsigned code = 0;
        const size_t length = utf8Sequence(bytes, code);
        if (length == 0 || isControl(code)) {
            // A control character escapes byte by byte, as no sequence stands for it.
            const size_t n = length == 0 ? 1 : length;
            for (size_t i = 0; i < n; ++i)
                escape(out, static_cast<unsigned char>(bytes[i]));
            bytes.remove_prefix(n);
            continue;
        }
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

} // namespace common
