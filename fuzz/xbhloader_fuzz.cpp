// libFuzzer target for the firmware image decoder (preset "fuzz"; scripts/fuzz runs it).

#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the size of the pieces the rest arrives in, as reads of a file do.
    const size_t piece = 1 + data[0] % 16;
    const std::string_view image(reinterpret_cast<const char *>(data) + 1, size - 1);

    firmware::PageScanner whole;
    whole.feed(image);
    firmware::PageScanner pieces;
    for (size_t at = 0; at < image.size(); at += piece)
        pieces.feed(image.substr(at, piece));
    const std::string mask = whole.mask();
    // Always a mask, page 0's two positions together, the same whatever the split.
    if (mask.size() != 8 || mask.find_first_not_of("01") != std::string::npos || mask[0] != mask[1])
        std::abort();
    if (pieces.mask() != mask)
        std::abort();
    // A page is set only when some line begins with its "@" code.
    if (!firmware::selectsNoPage(mask) && image.find('@') == std::string_view::npos)
        std::abort();
    return 0;
}
