// Reply lines as the reply log shows them, and the small text rules of the command box.
//
// Toolkit-free: byte texts in (a character with code n is the byte n), byte texts out.
// A memory dump "MEM aaaa " + 32 hexadecimal digits gains four blanks and the 16 bytes
// as characters ("." for codes below 20 hex); every other line is shown unchanged. Lines
// logged from the hosted control carry a 5-character prefix "nnn> " that is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

std::string RenderReplyLine(std::string_view text);

// True when the line reports a change of the terminal's state ("!" first or sixth),
// after which the drive buttons no longer reflect the terminal's drive.
bool ReportsStateChange(std::string_view text);

// Each character counts as its digit value (0-9, A-F and a-f), any other character as
// its code minus 55, weighted by 16 to the power of its distance from the right end.
int64_t HexTextToNumber(std::string_view text);

// The next 16 bytes of a memory command: "mem ff" -> "MEM 010F", "MEM FFF8" -> "MEM 10008".
// Nothing when the text does not begin with "MEM " (any case).
std::optional<std::string> NextMemoryCommand(std::string_view text);

// Control codes that the command box and the editor take literally instead of as editing keys.
bool IsLiteralControlCode(int code);

} // namespace console
