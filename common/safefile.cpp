#include "common/safefile.h"

#include <cerrno>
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

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at, which need not exist yet.
std::optional<std::string> linkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size())
            return std::nullopt;
        to.resize(static_cast<size_t>(n));
        path = to.front() == '/' ? to : folderOf(path) + "/" + to;
    }
    return std::nullopt;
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
    for (unsigned char b : raw) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

FileResult rewriteInPlace(const std::string &target, std::string_view bytes) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return failure(systemError());
    if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
        ::fsync(fd.get()) != 0 || !fd.close())
        return failure(systemError());
    return {true, false, {}};
}

void (*beforeRename)(const std::string &) = nullptr;

constexpr size_t kSuffixLength = 16;

std::string baseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isOurTempName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 2 + kSuffixLength || name[0] != '.' || name.substr(1, base.size()) != base ||
        name[base.size() + 1] != '.')
        return false;
    for (char c : name.substr(base.size() + 2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Temporary files of ours that a killed writer left beside `target`. One that a running
// writer holds is locked and stays.
void removeLeftovers(const std::string &folder, const std::string &base) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (!isOurTempName(entry->d_name, base))
            continue;
        Fd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {}, named {};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the same file under that name: then nobody holds it.
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

struct Target {
    std::string path;
    bool exists = false;
    struct stat st {};
};

// The file a write lands on, checked: a regular file we may write, or none yet.
std::optional<Target> resolveTarget(const std::string &path, LinkPolicy links, FileResult &why) {
    Target t{path, false, {}};
    t.exists = ::lstat(path.c_str(), &t.st) == 0;
    if (t.exists && S_ISLNK(t.st.st_mode)) {
        if (links == LinkPolicy::Refuse) {
            why = failure("is a symbolic link");
            return std::nullopt;
        }
        auto resolved = linkTarget(path);
        if (!resolved) {
            why = failure("is a symbolic link that leads nowhere");
            return std::nullopt;
        }
        t.path = *resolved;
        t.exists = ::lstat(t.path.c_str(), &t.st) == 0;
    }
    if (!t.exists)
        return t;
    if (!S_ISREG(t.st.st_mode)) {
        why = failure(S_ISDIR(t.st.st_mode) ? "is a folder" : "is not a regular file");
        return std::nullopt;
    }
    // A file without any write permission was made read-only on purpose: that holds for
    // every user, the superuser too.
    if ((t.st.st_mode & 0222) == 0 || ::access(t.path.c_str(), W_OK) != 0) {
        why = failure("is read-only", true);
        return std::nullopt;
    }
    return t;
}

} // namespace


std::string plainFileName(std::string_view name) {
    if (size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos)
        name.remove_prefix(sep + 1);
    std::string plain;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            plain += c;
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
    if (!resolved)
        return;
    target_ = resolved->path;
    replacing_ = resolved->exists;
    if (replacing_) {
        linksLeft_ = resolved->st.st_nlink > 1;
        mode_ = resolved->st.st_mode & 07777;
        uid_ = resolved->st.st_uid;
        gid_ = resolved->st.st_gid;
    }
    const std::string folder = folderOf(target_);
    const std::string base = baseOf(target_);
    removeLeftovers(folder, base);
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        temp_ = folder + "/." + base + "." + randomSuffix();
        // A new file takes the usual mode; a replaced one gets its own mode below.
        raw = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, replacing_ ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        status_ = failure(systemError());
        temp_.clear();
        return;
    }
    fd_ = Fd(raw);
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
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

NewFileBeside::~NewFileBeside() {
    if (fd_) {
        ::unlink(temp_.c_str());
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
    // Renamed while still held, so that no cleaner takes it for a leftover.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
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
        return rewriteInPlace(target->path, bytes);
    NewFileBeside file(target->path);
    if (!file) {
        // A folder that takes no new file, or an owner we cannot give a new file, still
        // lets us write a file we may write, when no other name shares it.
        if (target->exists && !linked)
            return rewriteInPlace(target->path, bytes);
        return file.status();
    }
    if (!writeAll(file.fd(), bytes))
        return failure(systemError());
    return file.commit();
}

void setBeforeRenameHookForTesting(void (*hook)(const std::string &)) { beforeRename = hook; }

} // namespace common
