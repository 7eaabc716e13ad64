// libFuzzer target for the INI layer: read a key, write a key, read it back. A write
// changes one line, or adds lines, and leaves every other byte as it was; an entry that
// cannot stand on one line is refused.
#include "platform/inifile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool holdsLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(12);
    const std::string key = input.ConsumeRandomLengthString(12);
    const std::string value = input.ConsumeRandomLengthString(24);
    const std::string content = input.ConsumeRemainingBytesAsString();

    (void)platform::ini::readValue(content, section, key);
    const auto updated = platform::ini::withValue(content, section, key, value);
    if (updated.has_value() != platform::ini::writableEntry(section, key, value))
        std::abort();
    if (!updated)
        return 0;
    if (platform::ini::readValue(*updated, section, key) != std::string(trimmed(value)))
        std::abort();

    // The bytes that differ: in the old content they lie within one line.
    const std::string &after = *updated;
    size_t prefix = 0;
    while (prefix < content.size() && prefix < after.size() && content[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < content.size() - prefix && suffix < after.size() - prefix &&
           content[content.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    if (holdsLineEnd(std::string_view(content).substr(prefix, content.size() - prefix - suffix)))
        std::abort();

    // Writing the same value again changes nothing.
    if (platform::ini::withValue(after, section, key, value) != after)
        std::abort();
    return 0;
}
