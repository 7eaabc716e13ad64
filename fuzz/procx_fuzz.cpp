// libFuzzer target for the proc source translator (preset "fuzz"; scripts/fuzz runs it).

#include "automation/procx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view source(reinterpret_cast<const char *>(data), size);
    // One object for every input, as the console keeps one: stale table entries must
    // never leak into a later translation.
    static automation::Procx procx;
    std::string output;
    int result = procx.Translate(source, output);
    // A failure always says why; a success says nothing and ends on a whole line.
    if ((result == 1) != procx.Error().empty())
        std::abort();
    if (result == 1 && !output.empty() && !output.ends_with("\r\n"))
        std::abort();

    std::string statement(source);
    automation::Procx::ExpandControlCodes(statement);
    if (statement.size() > source.size())
        std::abort();
    return 0;
}
