// libFuzzer target: the console's image decoder and the simulated terminal's boot loader read
// an image's page lines by one rule. For any image, the erase sequence built from the decoded
// mask leaves blank exactly the pages the terminal then writes, so it reboots into the image.
#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"
#include "simulator/bootloader.h"
#include "simulator/world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace ostrelsim;

World &line() {
    static World world = *parseWorld("terminal 1\n");
    return world;
}

void mustAccept(Terminal &t, const std::string &command) {
    if (!runCommand(line(), t, command).ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Terminal fresh = line().terminals.at(1);
    Terminal t = fresh;
    const std::string_view image(reinterpret_cast<const char *>(data), size);

    firmware::PageScanner decoder;
    decoder.feed(image);
    const std::string mask = decoder.mask();
    // An image that names no page gets no erase; the terminal, started where it reaches every
    // page, must then write none of it.
    const bool noPage = firmware::selectsNoPage(mask);
    const firmware::FlashCommands commands = firmware::flashCommandsFor(noPage ? "11000000" : mask);
    for (const std::string &command : firmware::bootLoaderEntry(commands))
        mustAccept(t, command);
    if (!t.bootLoader)
        std::abort();
    if (!noPage)
        for (const std::string &command : commands.erase)
            mustAccept(t, command);

    int32_t error = NoError;
    if (writeImage(t, image, error) < 0 || t.flash.written != t.flash.erased)
        std::abort();
    mustAccept(t, "CFG 88 0");
    mustAccept(t, "%%");
    if (t.bootLoader)
        std::abort();
    return 0;
}
