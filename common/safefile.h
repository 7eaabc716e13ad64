// Files that come from outside and files the programs replace.
//
// readRegularFile reads a regular file of at most `limit` bytes. A FIFO, a device or a
// folder is refused without waiting on it, and so is a file that grows past the limit
// while it is read.
//
// replaceFile writes a whole file so that nobody ever sees it half-written: the bytes go
// to a new file beside the target, created exclusively under an unpredictable name, which
// is renamed over the target once it is complete. The target keeps its identity: its mode
// and owner stay; with LinkPolicy::Follow a symbolic link is written through to its
// target, with LinkPolicy::Refuse it is refused. A file with other hard links, or whose
// owner cannot be kept, or whose folder takes no new file, is rewritten in place instead.
// A target that is read-only for us, or is no regular file, is not written. No temporary
// file stays behind on a failure. Toolkit-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace common {

// Owns a file descriptor: closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failing close is seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A name from outside (a terminal's file name) made a plain file name: what follows its
// last "/" or "\", without control characters; "." and ".." give "".
std::string plainFileName(std::string_view name);

std::optional<std::string> readRegularFile(const std::string &path, size_t limit, std::string *error = nullptr);

enum class LinkPolicy { Follow, Refuse };

struct FileResult {
    bool ok = false;
    bool readOnly = false; // the target exists and we may not write it
    std::string error;     // why it failed, for a message: "is read-only", "No space left on device"
    explicit operator bool() const { return ok; }
};

FileResult replaceFile(const std::string &path, std::string_view bytes, LinkPolicy links);

} // namespace common
