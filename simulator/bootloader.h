// A simulated terminal's flash and boot loader.
//
// Seven flash pages hold the terminal's firmware. A restart ("%%") with the boot request
// set (byte 667B = 05) and a page code in parameter 88 starts the boot loader at that page;
// there "%%F..." erases pages, SendPrg writes an image's page lines into erased pages, and
// a restart with parameter 88 at 0 runs the firmware written. Internal to the simulator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrelsim {

struct Terminal;
struct Reply;

struct Flash {
    std::string firmware = "1.0"; // what the running terminal reports
    std::string loaded;           // named by the image last written in the boot loader
    int startCode = 0;            // page code the boot loader started at; 5 reaches every page
    unsigned erased = 0;          // pages erased since the boot loader started, bit n = page n
    unsigned written = 0;         // pages written since then
};

// "%%", "%%F..." and "VER": true when the line is one of them, with its reply.
bool flashCommand(Terminal &t, std::string_view line, Reply &reply);

// SendPrg of an image on a terminal in its boot loader: the records written, or -1 with
// `error` set when the image writes a page that is not erased (nothing is then written).
int32_t writeImage(Terminal &t, std::string_view image, int32_t &error);

// Lines of an image that hold anything: what SendPrg answers.
int32_t imageRecords(std::string_view image);

} // namespace ostrelsim
