// INI profile files: read one key, write one key.
//
// Sections and keys match without regard to case; the first matching section and key
// win. Reading tells an absent key (nullopt) from a present but empty one (""). Writing
// replaces the key's value or adds the key (creating the section and the file), keeps
// every other byte of the file as it was, follows the file's own line ends (LF for a new
// file), and goes through a temporary file renamed over the target, so a crash never
// leaves a half-written file. Toolkit-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// On file contents.
std::optional<std::string> readValue(std::string_view content, std::string_view section, std::string_view key);
std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

// On files. A file that cannot be read reads as empty; write returns false when the
// new file could not be written or renamed into place.
std::optional<std::string> read(const std::string &path, std::string_view section, std::string_view key);
bool write(const std::string &path, std::string_view section, std::string_view key, std::string_view value);

} // namespace platform::ini
