// xbhpages IMAGE.xbh: the flash pages a firmware image fills, without the console.

#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr const char *kUsage = "Usage: xbhpages IMAGE.xbh\n"
                               "Prints the page mask of a firmware image (8 digits, positions 1 and 2\n"
                               "for page 0, n + 2 for page n) and the numbers of the pages it fills.\n";

} // namespace

int main(int argc, char **argv) {
    // Help that was asked for goes to standard output with exit code 0; a wrong argument count
    // prints the same text as an error.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::string why;
    const auto mask = firmware::XBHLoader().Decode(argv[1], &why);
    if (!mask) {
        std::fprintf(stderr, "xbhpages: cannot read %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    // Each number brings its own leading blank, so the list joins straight onto "pages:". The mask
    // "11001000" prints "pages: 0 3"; an image that names no page prints "00000000" and "pages:
    // none", still with exit code 0.
    std::string pages;
    for (int page = 0; page < firmware::kPageCount; ++page)
        if (firmware::pageSet(*mask, page))
            pages += ' ' + std::to_string(page);
    std::printf("%s\npages:%s\n", mask->c_str(), pages.empty() ? " none" : pages.c_str());
    return 0;
}
