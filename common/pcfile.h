// Reading a PC file that the operator or another program put in place.
//
// Only a regular file is read: a FIFO or a device would block or never end, so the file
// is opened without waiting and checked before anything is read. A file larger than the
// limit is refused whole rather than cut, so a caller never works on half a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace common {

std::optional<std::string> readRegularFile(const std::string &path, size_t limit);

} // namespace common
