#include "rules/replyrender.h"

#include <cstdio>

namespace console {

namespace {

constexpr size_t kPrefixLength = 5;
constexpr size_t kDumpHeadLength = 41; // "MEM aaaa " and 32 hexadecimal digits
constexpr size_t kFirstByteAt = 9;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool startsWithMem(std::string_view text) {
    return text.size() >= 3 && upper(text[0]) == 'M' && upper(text[1]) == 'E' && upper(text[2]) == 'M';
}

} // namespace

bool ReportsStateChange(std::string_view text) {
    return (!text.empty() && text[0] == '!') || (text.size() >= 6 && text[5] == '!');
}

std::string RenderReplyLine(std::string_view text) {
    const size_t prefix = text.size() >= 8 && text.substr(3, 5) == "> MEM" ? kPrefixLength : 0;
    const std::string_view reply = text.substr(prefix);
    if (text.size() <= 24 || !startsWithMem(reply))
        return std::string(text);
    std::string out;
    out.reserve(prefix + kDumpHeadLength + 4 + 16);
    out.append(text.substr(0, prefix));
    out.append(reply.substr(0, kDumpHeadLength));
    out.append(4, ' ');
    for (size_t i = 0; i < 16; ++i) {
        // A short line leaves the last groups short or empty: they compare below "1F" and show ".".
        const size_t at = kFirstByteAt + 2 * i;
        std::string group(at < reply.size() ? reply.substr(at, 2) : std::string_view());
        for (char &c : group)
            c = upper(c);
        // The group is compared as text, as the terminal's own tools do.
        if (group <= "1F") {
            out.push_back('.');
            continue;
        }
        const int64_t value = HexTextToNumber(group);
        if (value < 0 || value > 255)
            return std::string(text); // no character has that code: the line stays as it came
        out.push_back(static_cast<char>(value));
    }
    return out;
}

int64_t HexTextToNumber(std::string_view text) {
    uint64_t sum = 0; // unsigned, so a long text wraps instead of overflowing
    for (char c : text) {
        const int d = hexDigit(c);
        const int64_t value = d >= 0 ? d : static_cast<unsigned char>(c) - 55;
        sum = sum * 16 + static_cast<uint64_t>(value);
    }
    return static_cast<int64_t>(sum);
}

std::optional<std::string> NextMemoryCommand(std::string_view text) {
    if (text.size() < 4 || !startsWithMem(text) || text[3] != ' ')
        return std::nullopt;
    std::string_view rest = text.substr(4);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    const int64_t next = HexTextToNumber(rest) + 16;
    char digits[24];
    // Negative sums (from characters that are no digits) show as 32-bit two's complement.
    if (next < 0)
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<uint32_t>(next)));
    else
        std::snprintf(digits, sizeof digits, "%04llX", static_cast<unsigned long long>(next));
    return std::string("MEM ") + digits;
}

bool IsLiteralControlCode(int code) {
    return (code >= 1 && code <= 7) || (code >= 9 && code <= 12) || (code >= 14 && code <= 31) ||
           code == 127 || code == 255;
}

} // namespace console
