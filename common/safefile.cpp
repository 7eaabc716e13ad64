#include "common/safefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace detail {
struct Target {
    Fd folder{-1};    // where the file is: every later step acts through this descriptor
    std::string name; // its name in the folder
    std::string path; // the same as a path, for a link library and for messages
    bool exists = false;
    struct stat st {};
};
} // namespace detail

// write may take only part of the bytes, so the rest is offered again; a return of 0 counts as
// failure, or the loop might never end.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

std::string systemError() { return std::strerror(errno); }

FileResult failure(std::string error, bool readOnly = false) { return {false, readOnly, std::move(error)}; }

// "name" gives ".", "/name" gives "/" and "/a/b" gives "/a".
std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix() {
    unsigned char raw[8];
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        std::random_device device;
        for (unsigned char &b : raw)
            b = static_cast<unsigned char>(device());
    }
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Each byte gives two digits, 0x3F becoming "3f", so the suffix is 16 characters long.
    for (unsigned char b : raw) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

void (*beforeRename)(const std::string &) = nullptr;

constexpr size_t kSuffixLength = 16;

std::string baseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One of our temporary names for `base`: "." + base + "." + 16 hex digits, or such a name
// made for one of ours (a link library that writes the file it was handed through a
// temporary of its own leaves "..base.<hex>.<hex>").
bool isOurTempName(std::string_view name, std::string_view base) {
    while (name.size() > kSuffixLength + 2 && name[0] == '.' && name[name.size() - kSuffixLength - 1] == '.') {
        const std::string_view suffix = name.substr(name.size() - kSuffixLength);
        if (suffix.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return false;
        name = name.substr(1, name.size() - kSuffixLength - 2);
        if (name == base)
            return true;
    }
    return false;
}

// Calls visit(folderFd, name) for each entry of a folder but "." and "..", read through
// its descriptor.
template <typename Visit> void forEachEntry(int folder, Visit visit) {
    Fd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listed ? ::fdopendir(listed.get()) : nullptr;
    if (!dir)
        return;
    (void)listed.release(); // the stream owns it now
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            visit(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
}

// An entry of ours (a file, or a folder with `folder`) that nobody holds locked, opened and
// locked, while the name still names it; else nothing.
Fd takeLeftover(int dirFd, const char *name, bool folder) {
    Fd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
    struct stat held {}, named {};
    if (!fd || ::fstat(fd.get(), &held) != 0 || (!folder && !S_ISREG(held.st_mode)) || held.st_uid != ::geteuid() ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return Fd(-1);
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
        return Fd(-1);
    return fd;
}

// Temporary files of ours that a killed writer left beside `base` in the folder. One that
// a running writer holds is locked and stays.
void removeLeftovers(int folder, const std::string &base) {
    forEachEntry(folder, [&](int dirFd, const char *name) {
        if (isOurTempName(name, base) && takeLeftover(dirFd, name, false))
            ::unlinkat(dirFd, name, 0);
    });
}

// A symbolic link is followed only where the kernel's protection of links in shared
// folders would follow it: the link is ours, its folder's owner made it in a folder with
// the sticky bit, or nobody but us (and the superuser) can write the folder it stands in.
bool mayFollow(const struct stat &link, const struct stat &folder) {
    const uid_t me = ::geteuid();
    if (link.st_uid == me)
        return true;
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_uid != me && folder.st_uid != 0);
    if (!othersWrite)
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && link.st_uid == folder.st_uid;
}

// The file a write lands on, checked: a regular file we may write, or none yet. Each link
// is looked at and read through one descriptor, and each next step starts from the folder
// already opened, so that nothing swapped in between is followed.
std::optional<detail::Target> resolveTarget(const std::string &path, LinkPolicy links, FileResult &why) {
    detail::Target t;
    t.path = path;
    Fd from(AT_FDCWD);
    std::string rest = path;
    for (int hops = 0;; ++hops) {
        const std::string folderName = folderOf(rest);
        t.name = baseOf(rest);
        if (t.name.empty() || t.name == "." || t.name == "..") {
            why = failure("is a folder");
            return std::nullopt;
        }
        Fd folder(::openat(from.get(), folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            why = failure(systemError());
            return std::nullopt;
        }
        Fd entry(::openat(folder.get(), t.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        t.exists = entry && ::fstat(entry.get(), &t.st) == 0;
        if (!t.exists && errno != ENOENT) {
            why = failure(systemError());
            return std::nullopt;
        }
        if (!t.exists || !S_ISLNK(t.st.st_mode)) {
            t.folder = std::move(folder);
            break;
        }
        if (links == LinkPolicy::Refuse) {
            why = failure("is a symbolic link");
            return std::nullopt;
        }
        struct stat folderSt {};
        if (::fstat(folder.get(), &folderSt) != 0 || !mayFollow(t.st, folderSt)) {
            why = failure("is a symbolic link of another user in a folder others can write: not followed");
            return std::nullopt;
        }
        std::string to(static_cast<size_t>(t.st.st_size > 0 ? t.st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlinkat(entry.get(), "", to.data(), to.size());
        if (hops >= 40 || n <= 0 || static_cast<size_t>(n) >= to.size()) {
            why = failure("is a symbolic link that leads nowhere");
            return std::nullopt;
        }
        to.resize(static_cast<size_t>(n));
        t.path = to.front() == '/' ? to : folderOf(t.path) + "/" + to;
        rest = std::move(to);
        from = std::move(folder);
    }
    if (!t.exists)
        return t;
    if (!S_ISREG(t.st.st_mode)) {
        why = failure(S_ISDIR(t.st.st_mode) ? "is a folder" : "is not a regular file");
        return std::nullopt;
    }
    // A file without any write permission was made read-only on purpose: that holds for
    // every user, the superuser too.
    if ((t.st.st_mode & 0222) == 0 || ::faccessat(t.folder.get(), t.name.c_str(), W_OK, 0) != 0) {
        why = failure("is read-only", true);
        return std::nullopt;
    }
    return t;
}

bool readAllAt(int fd, std::string &into, size_t size) {
    into.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The settings file kept through its hard links, or where no new file can be made beside
// it, is written in place, whole or not at all: the old bytes are read first, the room
// for a longer text is reserved before any byte changes (a full disk fails there, with
// nothing changed), and a write that still fails part way is undone by putting the old
// bytes back over the blocks they held.
FileResult rewriteInPlace(const detail::Target &t, std::string_view bytes) {
    Fd fd(::openat(t.folder.get(), t.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return failure(systemError());
    if (st.st_ino != t.st.st_ino || st.st_dev != t.st.st_dev || !S_ISREG(st.st_mode))
        return failure("was replaced while it was written");
    std::string old;
    if (!readAllAt(fd.get(), old, static_cast<size_t>(st.st_size)))
        return failure(systemError());
    if (bytes.size() > old.size()) {
        const int reserved = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
            (void)::ftruncate(fd.get(), static_cast<off_t>(old.size()));
            return failure(std::strerror(reserved));
        }
    }
    if (writeAllAt(fd.get(), bytes) && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
        ::fsync(fd.get()) == 0)
        return fd.close() ? FileResult{true, false, {}} : failure(systemError());
    const std::string why = systemError();
    const bool undone = writeAllAt(fd.get(), old) && ::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0 &&
                        ::fsync(fd.get()) == 0;
    return failure(undone ? why : why + "; the old text could not be put back");
}

} // namespace

std::string plainFileName(std::string_view name) {
    if (size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos)
        name.remove_prefix(sep + 1);
    std::string plain;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            plain += c;
    // Tested after the control characters are gone, so that dropping one cannot leave "..".
    return plain == "." || plain == ".." ? std::string() : plain;
}

namespace {

// A descriptor the program was handed, named as a path: "-", "/dev/stdin", "/dev/fd/N".
int inheritedDescriptor(std::string_view path) {
    if (path == "-" || path == "/dev/stdin")
        return 0;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix))
            continue;
        std::string_view digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return -1;
        return std::stoi(std::string(digits));
    }
    return -1;
}

} // namespace

Input openInput(const std::string &path, bool streamsAllowed) {
    Input in;
    const int inherited = streamsAllowed ? inheritedDescriptor(path) : -1;
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    Fd fd(inherited >= 0 ? ::fcntl(inherited, F_DUPFD_CLOEXEC, 0)
                         : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        in.error = inherited >= 0 && errno == EBADF ? "is not open" : systemError();
        return in;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        in.error = systemError();
        return in;
    }
    if (S_ISREG(st.st_mode)) {
        in.kind = InputKind::Regular;
        in.size = static_cast<unsigned long long>(st.st_size);
    } else if (inherited >= 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        in.kind = InputKind::Stream;
    } else {
        in.error = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
        return in;
    }
    in.fd = std::move(fd);
    return in;
}

ssize_t readSome(int fd, char *buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR)
            return -1;
    }
}

std::string offeredFileName(std::string_view name) {
    std::string plain = plainFileName(name);
    for (char &c : plain) {
        if (c != '.')
            break;
        c = '_';
    }
    return plain;
}

std::optional<std::string> readRegularFile(const std::string &path, size_t limit, std::string *error) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    Input in = openInput(path, false);
    if (!in)
        return fail(in.error);
    if (in.size > limit)
        return fail("is larger than " + std::to_string(limit) + " bytes");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(in.size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = readSome(in.fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return fail(systemError());
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > limit)
            return fail("is larger than " + std::to_string(limit) + " bytes");
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

NewFileBeside::NewFileBeside(const std::string &target) {
    auto resolved = resolveTarget(target, LinkPolicy::Follow, status_);
    if (resolved)
        make(std::move(*resolved));
}

NewFileBeside::NewFileBeside(detail::Target &&resolved) { make(std::move(resolved)); }

void NewFileBeside::make(detail::Target &&resolved) {
    folder_ = std::move(resolved.folder);
    name_ = resolved.name;
    replacing_ = resolved.exists;
    if (replacing_) {
        linksLeft_ = resolved.st.st_nlink > 1;
        mode_ = resolved.st.st_mode & 07777;
        uid_ = resolved.st.st_uid;
        gid_ = resolved.st.st_gid;
    }
    removeLeftovers(folder_.get(), name_);
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        tempName_ = "." + name_ + "." + randomSuffix();
        // A new file takes the usual mode; a replaced one gets its own mode below.
        raw = ::openat(folder_.get(), tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       replacing_ ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        status_ = failure(systemError());
        tempName_.clear();
        return;
    }
    fd_ = Fd(raw);
    temp_ = folderOf(resolved.path) + "/" + tempName_;
    ::flock(fd_.get(), LOCK_EX);
    if (!replacing_)
        return;
    struct stat made {};
    bool kept = ::fstat(fd_.get(), &made) == 0;
    if (kept && (made.st_uid != uid_ || made.st_gid != gid_))
        kept = ::fchown(fd_.get(), uid_, gid_) == 0;
    if (!kept || ::fchmod(fd_.get(), mode_) != 0) {
        status_ = failure(kept ? systemError() : "its owner cannot be kept");
        fd_.close();
        ::unlinkat(folder_.get(), tempName_.c_str(), 0);
        temp_.clear();
        tempName_.clear();
    }
}

NewFileBeside::~NewFileBeside() {
    if (fd_) {
        ::unlinkat(folder_.get(), tempName_.c_str(), 0);
        fd_.close();
    }
}

FileResult NewFileBeside::commit() {
    if (!fd_)
        return status_;
    if (::fsync(fd_.get()) != 0) {
        FileResult why = failure(systemError());
        return why;
    }
    if (beforeRename)
        beforeRename(temp_);
    // Renamed while still held, so that no cleaner takes it for a leftover; by name in the
    // folder already opened, so that a link put in the target's place is replaced, never
    // followed.
    if (::renameat(folder_.get(), tempName_.c_str(), folder_.get(), name_.c_str()) != 0)
        return failure(systemError());
    const bool closed = fd_.close();
    if (!closed)
        return failure(systemError());
    return {true, false, {}, linksLeft_};
}

FileResult replaceFile(const std::string &path, std::string_view bytes, LinkPolicy links, HardLinks hardLinks) {
    FileResult why;
    auto target = resolveTarget(path, links, why);
    if (!target)
        return why;
    const bool linked = target->exists && target->st.st_nlink > 1;
    if (linked && hardLinks == HardLinks::Keep)
        return rewriteInPlace(*target, bytes);
    const bool existed = target->exists;
    detail::Target inPlace{Fd(::fcntl(target->folder.get(), F_DUPFD_CLOEXEC, 0)), target->name, target->path,
                           target->exists, target->st};
    NewFileBeside file(std::move(*target));
    if (!file) {
        // No new file beside it (a full disk, a folder that takes none, an owner we cannot
        // give one): the old file stays as it is. Only the settings file, kept in place
        // anyway, is written in place, whole or not at all.
        if (existed && hardLinks == HardLinks::Keep && inPlace.folder)
            return rewriteInPlace(inPlace, bytes);
        return file.status();
    }
    if (!writeAll(file.fd(), bytes))
        return failure(systemError());
    return file.commit();
}

namespace {

// Empties a folder of ours through its descriptor, never following a link; folders inside
// are emptied too, to a bounded depth.
void removeContents(int folder, int depth) {
    forEachEntry(folder, [&](int dirFd, const char *name) {
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dirFd, name, 0);
            return;
        }
        if (depth > 0) {
            Fd inner(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner)
                removeContents(inner.get(), depth - 1);
        }
        ::unlinkat(dirFd, name, AT_REMOVEDIR);
    });
}

bool isOurFolderName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

void removeLeftFolders(int parent, const std::string &prefix) {
    forEachEntry(parent, [&](int dirFd, const char *name) {
        if (!isOurFolderName(name, prefix))
            return;
        const Fd fd = takeLeftover(dirFd, name, true);
        if (!fd)
            return;
        removeContents(fd.get(), 4);
        ::unlinkat(dirFd, name, AT_REMOVEDIR);
    });
}

} // namespace

std::string temporaryRoot() {
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp");
}

OwnTempFolder::OwnTempFolder(const std::string &prefix, const std::string &parent) {
    parent_ = Fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_) {
        error_ = systemError();
        return;
    }
    removeLeftFolders(parent_.get(), prefix);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string random = randomSuffix();
        name_ = prefix;
        for (int i = 0; i < 6; ++i)
            name_ += letters[static_cast<unsigned char>(random[static_cast<size_t>(i)] * 7 + random[15 - i]) % 62];
        if (::mkdirat(parent_.get(), name_.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST) {
            error_ = systemError();
            name_.clear();
            return;
        }
        name_.clear();
    }
    if (name_.empty()) {
        error_ = "no free name";
        return;
    }
    fd_ = Fd(::openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {}, named {};
    // Another program's sweep may have taken it before it was locked.
    if (!fd_ || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd_.get(), &held) != 0 ||
        ::fstatat(parent_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_ino != named.st_ino) {
        error_ = fd_ ? "was taken while it was made" : systemError();
        fd_.close();
        ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
        return;
    }
    path_ = (parent == "/" ? std::string() : parent) + "/" + name_;
}

OwnTempFolder::~OwnTempFolder() {
    if (!fd_)
        return;
    removeContents(fd_.get(), 4);
    ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
}

void setBeforeRenameHookForTesting(void (*hook)(const std::string &)) { beforeRename = hook; }

} // namespace common
