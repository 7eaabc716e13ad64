#include "simulator/bootloader.h"

#include "simulator/ostrelsim.h"
#include "simulator/world.h"

#include "common/numbers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ostrelsim {

namespace {

constexpr uint32_t kBootRequest = 0x667B;
constexpr uint8_t kBootRequestValue = 0x05;
constexpr size_t kStartParameter = 88;
constexpr int kPages = 7;
constexpr std::string_view kVersionLine = "@VER ";

Reply ok(std::string text) { return Reply{true, NoError, std::move(text)}; }
Reply err(int32_t error) { return Reply{false, error, {}}; }

// Odd codes 5 to 17 map to pages 0 to 6: 5 gives 0, 11 gives 3 and 17 gives 6. Even codes and
// those outside the range give -1.
int pageOfCode(int code) { return code >= 5 && code <= 17 && code % 2 == 1 ? (code - 5) / 2 : -1; }

// Parameter 88 as a page code (5, 7, ... 17), or -1.
int startCodeOf(const Terminal &t) {
    const std::string &value = t.params[kStartParameter];
    // Length and digits are checked first because std::stoi throws on text without a number.
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int code = std::stoi(value);
    return pageOfCode(code) >= 0 ? code : -1;
}

// Pages the boot loader may touch: all of them from page 0, else only its start page.
unsigned reachablePages(const Flash &f) {
    // Code 5 gives the mask 0x7F; code 9 gives 1 << 2, page 2 alone. The start code must be a
    // valid page code, or the shift count would be negative.
    return f.startCode == 5 ? (1u << kPages) - 1 : 1u << pageOfCode(f.startCode);
}

Reply restart(Terminal &t) {
    Flash &f = t.flash;
    const int code = startCodeOf(t);
    if (t.bootLoader) {
        // Leaving the boot loader needs parameter 88 back at 0 and no page left blank.
        if (t.params[kStartParameter] != "0" || (f.erased & ~f.written) != 0)
            return err(InBootLoader);
        t.bootLoader = false;
        // A visit that wrote no page keeps the old firmware name.
        if (f.written)
            f.firmware = f.loaded.empty() ? "unnamed" : f.loaded;
        return ok("!RUN");
    }
    if (t.memory[kBootRequest] == kBootRequestValue && code > 0) {
        // The request is used up here, so entering the boot loader again needs the byte set again.
        t.memory[kBootRequest] = 0;
        t.bootLoader = true;
        f.startCode = code;
        f.erased = f.written = 0;
        f.loaded.clear();
        return ok("!BOOT");
    }
    return ok("!RUN");
}

Reply erase(Terminal &t, std::string_view digits) {
    if (!t.bootLoader)
        return err(NotInBootLoader);
    if ((digits.size() != 4 && digits.size() != 6 && digits.size() != 8) ||
        digits.find_first_not_of("01") != std::string_view::npos || digits.find('1') == std::string_view::npos)
        return err(BadArgument);
    // Digits 1 and 2 both stand for page 0, digit k from 3 on for page k - 2.
    unsigned pages = 0;
    // "0110" sets bit 0 at i = 1 and bit 1 at i = 2, mask 3. Four digits reach page 2 at most,
    // eight reach page 6.
    for (size_t i = 0; i < digits.size(); ++i)
        if (digits[i] == '1')
            pages |= 1u << (i < 2 ? 0 : i - 1);
    Flash &f = t.flash;
    if (pages & ~reachablePages(f))
        return err(BadArgument);
    f.erased |= pages;
    // Erasing a page again makes it blank again, even if an image was already written to it.
    f.written &= ~pages;
    return ok("ERASE " + std::string(digits) + " OK");
}

bool isVersionWord(std::string_view line) {
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    return line.size() == 3 && std::toupper(static_cast<unsigned char>(line[0])) == 'V' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'E' &&
           std::toupper(static_cast<unsigned char>(line[2])) == 'R';
}

// Calls each line of an image without its line end: a CR, an LF or CR LF ends a line.
template <typename Visit> void eachLine(std::string_view image, Visit visit) {
    while (!image.empty()) {
        const size_t end = image.find_first_of("\r\n");
        visit(image.substr(0, end));
        if (end == std::string_view::npos)
            return;
        const size_t next = image.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        image.remove_prefix(next);
    }
}

// The page an image line writes: "@", then a page code in the next two characters read
// by the console's number rule (blanks ignored, a sign taken, rounded), as its image
// decoder reads them; the erase it sends and this write then name the same pages.
int pageOfLine(std::string_view line) {
    if (line.empty() || line[0] != '@')
        return -1;
    const int64_t code = common::roundHalfEven(common::readNumber(line.substr(1, 2)));
    return code >= 5 && code <= 17 ? pageOfCode(static_cast<int>(code)) : -1;
}

} // namespace

// On false, `reply` is untouched and the line is left to the caller. A bare "%%F" without digits
// is such a line.
bool flashCommand(Terminal &t, std::string_view line, Reply &reply) {
    if (line == "%%")
        reply = restart(t);
    else if (line.size() > 3 && line.substr(0, 3) == "%%F")
        reply = erase(t, line.substr(3));
    else if (isVersionWord(line))
        reply = t.bootLoader ? err(InBootLoader) : ok("VER " + t.flash.firmware);
    else
        return false;
    return true;
}

int32_t imageRecords(std::string_view image) {
    int32_t records = 0;
    eachLine(image, [&](std::string_view line) {
        if (line.find_first_not_of(" \t\r") != std::string_view::npos)
            ++records;
    });
    return records;
}

int32_t writeImage(Terminal &t, std::string_view image, int32_t &error) {
    Flash &f = t.flash;
    unsigned pages = 0;
    std::string version;
    // The first pass only collects pages and the version, so a refusal below leaves the flash
    // unchanged. With several version lines the last one counts.
    eachLine(image, [&](std::string_view line) {
        if (const int page = pageOfLine(line); page >= 0)
            pages |= 1u << page;
        else if (line.substr(0, kVersionLine.size()) == kVersionLine)
            version = line.substr(kVersionLine.size());
    });
    // Flash is written only where it was erased: one page that is not blank refuses the image.
    if (pages & ~(f.erased & ~f.written)) {
        error = BadArgument;
        return -1;
    }
    f.written |= pages;
    if (pages && !version.empty())
        f.loaded = version;
    error = NoError;
    return imageRecords(image);
}

} // namespace ostrelsim

extern "C" int32_t ostrelsim_flash(int32_t address, char *firmware, size_t len, uint32_t *erased,
                                   uint32_t *written) {
    using namespace ostrelsim;
    Call lock("ostrelsim_flash"); // the world's lock; a call of the control interface is not logged
    World &w = lock.world();
    // Address 0 stands for the terminal in `direct`.
    auto it = w.terminals.find(address == 0 ? w.direct : address);
    if (it == w.terminals.end())
        return -1;
    const Terminal &t = it->second;
    if (firmware && len > 0)
        writeText(firmware, len, t.flash.firmware);
    if (erased)
        *erased = t.flash.erased;
    if (written)
        *written = t.flash.written;
    return t.bootLoader ? 1 : 0;
}
