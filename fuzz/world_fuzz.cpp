// libFuzzer target for the simulator's world-file reader: any text is refused or gives a
// world that keeps the reader's promises, and whose clocks and files can be read.
#include "simulator/world.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    auto world = ostrelsim::parseWorld(std::string_view(reinterpret_cast<const char *>(data), size), &error);
    if (!world) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (world->terminals.empty() || !world->terminals.count(world->direct))
        std::abort();
    for (auto &[address, terminal] : world->terminals) {
        if (address < 1 || address > 254 || terminal.address != address)
            std::abort();
        for (int drive = 0; drive < ostrelsim::DriveCount; ++drive)
            if (ostrelsim::usedBytes(terminal, drive) > ostrelsim::DriveCapacity[drive])
                std::abort();
        if (ostrelsim::terminalDate(terminal).size() != 7 || ostrelsim::terminalTime(terminal).size() != 6)
            std::abort();
        if (!ostrelsim::listFiles(terminal, "*"))
            std::abort();
    }
    return 0;
}
