#include "firmware/pagemask.h"

#include <algorithm>

namespace firmware {

namespace {

// Mask position (0-based) of a page's first character.
size_t firstPosition(int page) { return page == 0 ? 0 : static_cast<size_t>(page) + 1; }

} // namespace

void setPage(std::string &mask, int page, bool on) {
    if (page < 0 || page >= kPageCount || mask.size() != kNoPages.size())
        return;
    const char digit = on ? '1' : '0';
    mask[firstPosition(page)] = digit;
    if (page == 0)
        mask[1] = digit;
}

bool pageSet(std::string_view mask, int page) {
    return page >= 0 && page < kPageCount && mask.size() == kNoPages.size() && mask[firstPosition(page)] == '1';
}

bool selectsNoPage(std::string_view mask) {
    return mask.size() != kNoPages.size() || mask.find('1') == std::string_view::npos;
}

std::vector<std::string> bootLoaderEntry(const FlashCommands &commands) {
    return {"@MEM 667B 05", "@CFG 00 0", commands.start, "%%"};
}

FlashCommands flashCommandsFor(std::string_view mask) {
    FlashCommands commands;
    if (selectsNoPage(mask))
        return commands;
    // One page among 1 to 6 starts the boot loader at that page; page 0 or several pages
    // start it at page 0. Position p (1-based) of a lone "1" is page p - 2, code 2p + 1.
    if (std::count(mask.begin(), mask.end(), '1') == 1)
        commands.start = "@CFG 88 " + std::to_string(2 * (mask.find('1') + 1) + 1);
    else
        commands.start = "@CFG 88 " + std::to_string(pageCode(0));
    // Parts of the mask: pages 0 to 2, pages 3 and 4, pages 5 and 6; the digits of the
    // parts before a part are sent as "0".
    for (size_t end : {size_t(4), size_t(6), size_t(8)}) {
        const size_t begin = end == 4 ? 0 : end - 2;
        if (mask.substr(begin, end - begin).find('1') == std::string_view::npos)
            continue;
        commands.erase.push_back("%%F" + std::string(begin, '0') + std::string(mask.substr(begin, end - begin)));
    }
    return commands;
}

} // namespace firmware
