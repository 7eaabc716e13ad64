// Files that come from outside and files the programs replace.
//
// readRegularFile reads a regular file of at most `limit` bytes. A FIFO, a device or a
// folder is refused without waiting on it, and so is a file that grows past the limit
// while it is read.
//
// openInput opens an outside file once, without waiting on it: a regular file, or, where
// streams are allowed, a pipe or socket the program was handed by name ("-", "/dev/stdin",
// "/dev/fd/N"). A named FIFO, a device or a folder is refused.
//
// replaceFile writes a whole file so that nobody ever sees it half-written: the bytes go
// to a new file beside the target (NewFileBeside), created exclusively under an
// unpredictable name, which is renamed over the target once it is complete. The target
// keeps its mode and owner; with LinkPolicy::Follow a symbolic link is written through to
// its target only where the kernel's protection of links would follow it (the link is
// ours, or stands in a folder nobody else can write), with LinkPolicy::Refuse it is
// refused. The folder is opened once and every later step acts through it, so a link
// swapped in after the check is replaced, never followed. A file with other hard links is
// replaced as a new file (the links keep the old bytes, and the result says so) unless
// HardLinks::Keep asks to rewrite it in place, as a settings file is. When no new file can
// be made (a full disk, a folder that takes none, an owner we cannot keep), the write
// fails and the old file stays byte for byte; only with HardLinks::Keep is it then written
// in place, whole or not at all. A target that is read-only for us, or is no regular
// file, is not written. No temporary file stays behind on a failure, and the ones a killed
// writer left beside the target are removed at the next write. Toolkit-free.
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
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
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
// A name from outside offered as a PC file's name: the plain name, with each leading "."
// made "_", so that it never becomes a hidden file (".bashrc" gives "_bashrc").
std::string offeredFileName(std::string_view name);

std::optional<std::string> readRegularFile(const std::string &path, size_t limit, std::string *error = nullptr);

enum class InputKind { Regular, Stream };
struct Input {
    Fd fd{-1}; // blocking: a read of a stream waits for its next bytes
    InputKind kind = InputKind::Regular;
    unsigned long long size = 0; // of a regular file, when opened
    std::string error;           // why it was refused: "is not a regular file", "No such file or directory"
    explicit operator bool() const { return static_cast<bool>(fd); }
};
Input openInput(const std::string &path, bool streamsAllowed);
// Every byte written, a write cut short or interrupted taken up again; false on an error.
bool writeAll(int fd, std::string_view bytes);
// One read: EINTR retried, a non-blocking stream waited on. 0 at the end, -1 on an error.
ssize_t readSome(int fd, char *buffer, size_t size);

enum class LinkPolicy { Follow, Refuse };
enum class HardLinks { Break, Keep };

struct FileResult {
    bool ok = false;
    bool readOnly = false;  // the target exists and we may not write it
    std::string error;      // why it failed, for a message: "is read-only", "No space left on device"
    bool linksLeft = false; // the target had other hard links: they keep the old bytes
    explicit operator bool() const { return ok; }
};

FileResult replaceFile(const std::string &path, std::string_view bytes, LinkPolicy links,
                       HardLinks hardLinks = HardLinks::Break);

namespace detail {
struct Target;
}

// A file that someone else (a link library) fills, then put in place of `target` whole:
// the new file is created beside the target, held locked while it lives (so a later
// write can tell a killed writer's leftover from a running one's), and removed unless
// commit() renamed it over the target. Symbolic links as with LinkPolicy::Follow; hard
// links are broken.
class NewFileBeside {
public:
    explicit NewFileBeside(const std::string &target);
    explicit NewFileBeside(detail::Target &&resolved); // a target replaceFile checked
    ~NewFileBeside();
    NewFileBeside(const NewFileBeside &) = delete;
    NewFileBeside &operator=(const NewFileBeside &) = delete;

    explicit operator bool() const { return static_cast<bool>(fd_); }
    const std::string &path() const { return temp_; } // where to write
    int fd() const { return fd_.get(); }
    const FileResult &status() const { return status_; } // why it could not be made
    // Synced and renamed over the target, with the target's mode and owner.
    FileResult commit();

private:
    void make(detail::Target &&resolved);

    Fd folder_{-1};        // the target's folder, where every step acts
    std::string name_;     // the target's name there
    std::string tempName_; // the new file's name there
    std::string temp_;     // the new file as a path
    Fd fd_{-1};
    FileResult status_;
    bool replacing_ = false; // the target exists
    bool linksLeft_ = false;
    unsigned mode_ = 0;
    unsigned uid_ = 0, gid_ = 0;
};

// The folder for temporaries: TMPDIR where it names one by an absolute path, else /tmp.
std::string temporaryRoot();

// A folder of a program's own for the files it hands to others, `prefix` + 6 letters or
// digits in `parent`: made 0700, held locked while it lives, removed with what it holds
// when it goes. The ones that killed programs left (the same prefix, ours, held by nobody)
// are removed when the next one is made.
class OwnTempFolder {
public:
    explicit OwnTempFolder(const std::string &prefix, const std::string &parent = temporaryRoot());
    ~OwnTempFolder();
    OwnTempFolder(const OwnTempFolder &) = delete;
    OwnTempFolder &operator=(const OwnTempFolder &) = delete;

    explicit operator bool() const { return static_cast<bool>(fd_); }
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; } // why it could not be made

private:
    Fd parent_{-1};
    Fd fd_{-1};
    std::string name_;
    std::string path_;
    std::string error_;
};

// For tests: called after the bytes are written and synced, before the rename.
void setBeforeRenameHookForTesting(void (*hook)(const std::string &tempPath));

} // namespace common
