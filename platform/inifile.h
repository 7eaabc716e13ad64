// INI profile files: read one key, write one key.
//
// Sections and keys match without regard to case; the first matching section and key
// win. Reading tells an absent key (nullopt) from a present but empty one (""). A line
// ends with CR LF, LF or a lone CR. Writing replaces the key's value or adds the key
// (creating the section and the file), keeps every other byte of the file as it was, and
// follows the file's own line ends (LF for a new file). An entry that cannot stand on one
// line of its own (a CR, LF or NUL anywhere, a "]" in the section, a "=" in the key, blanks
// around either) is refused, so no written value can add lines to the file.
//
// Files are replaced whole through common::replaceFile: never half-written, same mode,
// owner and links, and a read-only file stays unwritten. Toolkit-free.
#pragma once

#include "common/safefile.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::ini {

// On file contents.
std::optional<std::string> readValue(std::string_view content, std::string_view section, std::string_view key);
// nullopt when the entry is refused (see above).
std::optional<std::string> withValue(std::string_view content, std::string_view section, std::string_view key,
                                     std::string_view value);
bool writableEntry(std::string_view section, std::string_view key, std::string_view value);

// A file read once and kept in memory: a read opens the file again only when it changed
// on disk since (another inode, size or modification time). Writes go to disk at once, or
// together as one write at the end of a batch; a write that changes nothing touches
// nothing.
class File {
public:
    // Larger settings files are not ours: they read as empty and are never written.
    static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

    explicit File(std::string path) : path_(std::move(path)) {}
    const std::string &path() const { return path_; }

    std::optional<std::string> read(std::string_view section, std::string_view key);
    common::FileResult write(std::string_view section, std::string_view key, std::string_view value);

    // Writes made until endBatch reach the disk as one write there.
    void beginBatch() { ++batchDepth_; }
    common::FileResult endBatch();

private:
    struct Signature {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long modifiedNs = -1;
        bool operator==(const Signature &) const = default;
    };
    static Signature signatureOf(const std::string &path);
    void refresh();
    common::FileResult flush();

    std::string path_;
    std::string content_;
    std::string unreadable_; // why the file on disk could not be read
    std::optional<Signature> loaded_;
    bool dirty_ = false;
    int batchDepth_ = 0;
};

// One read or write on a path, without keeping anything.
std::optional<std::string> read(const std::string &path, std::string_view section, std::string_view key);
common::FileResult write(const std::string &path, std::string_view section, std::string_view key,
                         std::string_view value);

} // namespace platform::ini
