// The flash page mask shared by the image decoder, the page window and the erase sequence.
//
// A mask is 8 characters "0"/"1": positions 1 and 2 stand together for page 0, position
// n + 2 for page n (1 to 6). Page n is named by the code 5 + 2n, in an image's "@" lines
// and in the erase sequence's start command. Toolkit-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace firmware {

constexpr int kPageCount = 7;
constexpr std::string_view kNoPages = "00000000";

constexpr int pageCode(int page) { return 5 + 2 * page; }
// The page a code names, or -1 for a code that names none.
constexpr int pageOfCode(int code) {
    return code >= pageCode(0) && code <= pageCode(kPageCount - 1) && code % 2 == 1 ? (code - 5) / 2 : -1;
}

// Ticks or clears a page's positions; `mask` must hold 8 characters.
void setPage(std::string &mask, int page, bool on);
bool pageSet(std::string_view mask, int page);
// True when no position holds "1" (anything but an 8-character mask selects nothing).
bool selectsNoPage(std::string_view mask);

// The commands that put a terminal into its boot loader at the right page and erase the
// pages of the mask, in the order they are sent.
struct FlashCommands {
    std::string start;              // "@CFG 88 n"
    std::vector<std::string> erase; // "%%F...", one per part of the mask that holds a page
};
// The fixed commands that come before the start command, then the start command and "%%".
std::vector<std::string> bootLoaderEntry(const FlashCommands &commands);
FlashCommands flashCommandsFor(std::string_view mask);

} // namespace firmware
