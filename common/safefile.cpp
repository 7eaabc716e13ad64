/*
 * Reads files within a size limit and replaces whole files by way of a temporary file and a
 * rename. replaceFile first settles which file is meant when the path is a link, then checks its
 * kind and permission, and then either fills a temporary file beside it or falls back to
 * rewriteInPlace. The temporary file gets owner, mode, bytes, sync and close in that order before
 * the rename makes it visible. Failures carry the text of errno, so systemError has to run before
 * another system call can change it.
 */
#include "common/safefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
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

// The file a chain of symbolic links ends at, which need not exist yet.
std::optional<std::string> linkTarget(std::string path) {
    // The bound ends a circle of links, such as a to b to a, with nullopt.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing file also ends the walk, so a link to a name not yet in use yields that name
        // and replaceFile can create it.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // One byte more than the reported length: a readlink that fills the whole buffer may have
        // been cut short, so it is refused below.
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size())
            return std::nullopt;
        to.resize(static_cast<size_t>(n));
        // A relative link counts from the folder the link is in: "/a/l" pointing to "../b" gives
        // "/a/../b".
        path = to.front() == '/' ? to : folderOf(path) + "/" + to;
    }
    return std::nullopt;
}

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

FileResult rewriteInPlace(const std::string &target, std::string_view bytes) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return failure(systemError());
    // The old bytes are overwritten from the start and the length is set afterwards: 40 bytes
    // written over a file of 100 leave 40.
    if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
        ::fsync(fd.get()) != 0 || !fd.close())
        return failure(systemError());
    return {true, false, {}};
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

std::optional<std::string> readRegularFile(const std::string &path, size_t limit, std::string *error) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return fail(systemError());
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // read.
    if (::fstat(fd.get(), &st) != 0)
        return fail(systemError());
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return fail("is larger than " + std::to_string(limit) + " bytes");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemError());
        if (n == 0)
            break;
        // Counted again while reading, because the size checked above may have changed since.
        if (bytes.size() + static_cast<size_t>(n) > limit)
            return fail("is larger than " + std::to_string(limit) + " bytes");
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

FileResult replaceFile(const std::string &path, std::string_view bytes, LinkPolicy links) {
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    std::string target = path;
    if (exists && S_ISLNK(st.st_mode)) {
        if (links == LinkPolicy::Refuse)
            return failure("is a symbolic link");
        auto resolved = linkTarget(path);
        if (!resolved)
            return failure("is a symbolic link that leads nowhere");
        target = *resolved;
        // st now describes the file at the end of the chain, whose mode, owner and link count are
        // used from here on.
        exists = ::lstat(target.c_str(), &st) == 0;
    }
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return failure(S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
        // A file without any write permission was made read-only on purpose: that holds for
        // every user, the superuser too.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return failure("is read-only", true);
        // A rename would give only this name the new contents and leave the other hard links on
        // the old file.
        if (st.st_nlink > 1)
            return rewriteInPlace(target, bytes);
    }

    const std::string folder = folderOf(target);
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        // The same folder keeps the temporary file on the target's file system, which rename
        // requires.
        temp = folder + "/." + base + "." + randomSuffix();
        // A new file takes the usual mode; a replaced one gets its own mode below.
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists ? 0600 : 0666);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        const std::string why = systemError();
        // A folder that takes no new file still lets us write a file we may write.
        return exists ? rewriteInPlace(target, bytes) : failure(why);
    }
    Fd fd(raw);
    // The message is built before the call, so it keeps the error of the step that failed, not one
    // from close or unlink.
    auto dropTemp = [&](std::string why) {
        fd.close();
        ::unlink(temp.c_str());
        return failure(std::move(why));
    };
    if (exists) {
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0)
            return dropTemp(systemError());
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
            ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
            // Called only to clean up; its result is dropped because rewriteInPlace gives the
            // answer.
            dropTemp({});
            return rewriteInPlace(target, bytes);
        }
        // The mode comes after the owner, since changing the owner can clear the set-user and
        // set-group bits.
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0)
            return dropTemp(systemError());
    }
    // Synced before the rename, so that after a crash the name does not lead to a file whose bytes
    // never reached the disk.
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return dropTemp(systemError());
    // Some write errors show up only at close, so the target is left alone until that has
    // succeeded.
    if (!fd.close()) {
        std::string why = systemError();
        ::unlink(temp.c_str());
        return failure(why);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::string why = systemError();
        ::unlink(temp.c_str());
        return failure(why);
    }
    return {true, false, {}};
}

} // namespace common
