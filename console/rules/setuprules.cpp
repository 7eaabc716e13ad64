#include "rules/setuprules.h"

#include "common/numbers.h"
#include "common/text.h"

#include <cstdio>

namespace console {

std::string_view DayName(int weekday) {
    return weekday >= 0 && weekday < static_cast<int>(kDayNames.size()) ? kDayNames[static_cast<size_t>(weekday)]
                                                                        : std::string_view();
}

namespace {
std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", ((value % 100) + 100) % 100);
    return text;
}
} // namespace

std::string terminalDateText(int weekday, int year, int month, int day) {
    return std::to_string(weekday % 10) + twoDigits(year) + twoDigits(month) + twoDigits(day);
}

std::string terminalTimeText(int hours, int minutes, int seconds) {
    return twoDigits(hours) + twoDigits(minutes) + twoDigits(seconds);
}

std::string terminalDayText(std::string_view reply) {
    // The weekday is the first character read as a number; anything but 0 to 7 has no name.
    const std::string_view digit = reply.substr(0, 1);
    const int weekday = digit.empty() || digit[0] < '0' || digit[0] > '9' ? -1 : digit[0] - '0';
    auto part = [&](size_t at) { return at < reply.size() ? std::string(reply.substr(at, 2)) : std::string(); };
    std::string text(DayName(weekday));
    text += ' ';
    text += part(5) + '/' + part(3) + '/' + part(1);
    return text;
}

std::string terminalTimeDisplay(std::string_view reply) {
    const std::string_view six = reply.substr(0, 6);
    auto part = [&](size_t at) { return at < six.size() ? std::string(six.substr(at, 2)) : std::string(); };
    return part(0) + ':' + part(2) + ':' + part(4);
}

std::vector<std::string> splitParameterFile(std::string_view text) {
    std::vector<std::string> pieces;
    while (true) {
        const size_t end = text.find("\r\n");
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return pieces;
        text.remove_prefix(end + 2);
    }
}

namespace {
void removeAll(std::string &text, char c) { std::erase(text, c); }
} // namespace

std::optional<std::string> parameterCommand(std::string_view entry, size_t position) {
    // "Par", blanks, the number, "=" and the value; numbers below 10 are listed with two
    // blanks, the others with one: every one becomes "CFG nn value".
    if (!entry.starts_with("Par "))
        return std::nullopt;
    std::string_view rest = entry.substr(3);
    while (rest.starts_with(' '))
        rest.remove_prefix(1);
    size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 2 || digits >= rest.size() || rest[digits] != '=')
        return std::nullopt;
    std::string value(rest.substr(digits + 1));
    // A line break would end the command and make the rest a command of its own.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return std::nullopt;
    if (position == 4 || position == 6 || position == 8)
        removeAll(value, ':');
    if (position == 50 || position == 52)
        removeAll(value, '/');
    const int number = (digits == 2 ? (rest[0] - '0') * 10 : 0) + (rest[digits - 1] - '0');
    return "CFG " + twoDigits(number) + ' ' + value;
}

std::string layOutBoxSettings(std::string_view reply) {
    std::string out;
    for (size_t i = 0; i < reply.size(); ++i) {
        const char c = reply[i];
        if (kBoxTags.find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        out += "\r\n";
        if (c == 'U') {
            out += reply.substr(i);
            break;
        }
        out += c;
    }
    out += "\r\n";
    return out;
}

std::vector<std::string> addressList(std::string_view reply) {
    std::vector<std::string> list;
    for (size_t bar = reply.find('|'); bar != std::string_view::npos; bar = reply.find('|')) {
        list.emplace_back(reply.substr(0, bar));
        reply.remove_prefix(bar + 1);
    }
    return list;
}

int32_t udpPortNumber(std::string_view text) {
    if (text.find('.') == std::string_view::npos)
        return common::readWholeNumber(text);
    // The dots removed, the rest read as hexadecimal; unsigned, so "FF.FF" is 65535 and not -1.
    uint64_t value = 0;
    for (char c : text) {
        if (c == '.' || c == ' ' || c == '\t' || c == '\n')
            continue;
        const char u = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
        const int d = u >= '0' && u <= '9' ? u - '0' : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
        if (d < 0)
            break;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFu)
            return -1;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int32_t> udpPort(std::string_view text) {
    if (text.find('.') == std::string_view::npos) {
        const double value = common::readNumber(text);
        if (!(value >= -0.5 && value < 65535.5))
            return std::nullopt;
        return common::readWholeNumber(text);
    }
    const int32_t port = udpPortNumber(text);
    if (port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

DialCheck checkDial(std::string_view phoneNumber, std::string_view delay) {
    if (common::trimBlanks(phoneNumber).empty())
        return DialCheck::NoNumber;
    if (delay.empty())
        return DialCheck::NoDelay;
    const double seconds = common::readNumber(delay);
    if (seconds > 120 || seconds < 0)
        return DialCheck::DelayTooLong;
    return DialCheck::Ok;
}

} // namespace console
