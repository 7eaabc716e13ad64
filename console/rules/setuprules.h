// Toolkit-free rules of the terminal set-up windows: the terminal's date and time texts,
// the parameter list and its rewrite into configuration commands, the Ethernet box's
// settings reply, the address lists and the modem window's checks. Byte strings in and
// out, as the link library speaks them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Weekday names by the terminal's weekday digit (0 = Sunday); entry 7 is empty.
constexpr std::array<std::string_view, 8> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", ""};

// The name of a weekday digit; empty for any index the table has not (8, 9, a non-digit).
std::string_view DayName(int weekday);

// "wYYMMDD" for a date: weekday 0 = Sunday to 6, the year within its century.
std::string terminalDateText(int weekday, int year, int month, int day);
// "HHMMSS".
std::string terminalTimeText(int hours, int minutes, int seconds);

// The day shown for a GetDate reply "wYYMMDD": the weekday's name, a blank and DD/MM/YY
// ("1261214" shows "Mon 14/12/26"). A short reply gives the parts it has.
std::string terminalDayText(std::string_view reply);
// The first six characters of a GetTime reply as HH:MM:SS.
std::string terminalTimeDisplay(std::string_view reply);

// The pieces of the parameter file split at every CR LF, an empty last piece included.
std::vector<std::string> splitParameterFile(std::string_view text);

// A parameter list entry "Par n=value" at list position `position` rewritten as the
// terminal's configuration command "CFG nn value" ("Par  4=07:30" at 4 gives "CFG 04 0730").
// Nothing for an entry that is no parameter, or whose value holds a line break or another
// control character: written out, it would be a command of its own.
std::optional<std::string> parameterCommand(std::string_view entry, size_t position);

// The Ethernet box's reply to "X" laid out one field a line, each line begun by CR LF and
// its tag letter; at U the rest of the reply is the U line and the text ends with CR LF.
// Without U every tag is shown, the last with its value.
std::string layOutBoxSettings(std::string_view reply);
constexpr std::string_view kBoxTags = "AMGSTECNFU";

// The addresses of a GetAllIPAddress reply: every piece before a "|".
std::vector<std::string> addressList(std::string_view reply);

// The UDP port of a port text: with a "." the dots are removed and the digits read as
// hexadecimal ("21.33" is 8499), else the text is read as a decimal number.
int32_t udpPortNumber(std::string_view text);
// The same, but nothing when the text gives no port from 0 to 65535.
std::optional<int32_t> udpPort(std::string_view text);

// Why the modem window refuses to dial, checked in this order. A time-out below 0 (only a
// settings file can hold one) is refused as one above 120.
enum class DialCheck { Ok, NoNumber, NoDelay, DelayTooLong };
DialCheck checkDial(std::string_view phoneNumber, std::string_view delay);

} // namespace console
