#include "console/capture.h"

#include "common/text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console {

namespace {

std::string systemError(int number) {
    return std::strerror(number);
}

} // namespace

std::string escapeCaptureText(std::string_view bytes) {
    // Plain ASCII lines that read back the same whatever the bytes were.
    static constexpr common::ShownBytes kCaptured{.escapeTab = true,
                                                 .escapeDelAndC1 = true,
                                                 .escapeBackslash = true,
                                                 .high = common::ShownBytes::High::Escaped,
                                                 .capitals = true};
    return common::showBytes(bytes, kCaptured);
}

std::string captureTimeText(int64_t msecsSinceEpoch) {
    // Lines come many a second: the date and time of the second are made once.
    thread_local int64_t cachedSecond = INT64_MIN;
    thread_local char cached[32] = {};
    int64_t second = msecsSinceEpoch / 1000;
    int64_t millis = msecsSinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        --second;
    }
    if (second != cachedSecond) {
        const auto t = static_cast<std::time_t>(second);
        std::tm local{};
        if (!localtime_r(&t, &local) || !std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &local))
            std::snprintf(cached, sizeof cached, "%lld", static_cast<long long>(second));
        cachedSecond = second;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d", cached, static_cast<int>(millis));
    return text;
}

std::string captureLine(int64_t msecsSinceEpoch, int address, CaptureKind kind, std::string_view text) {
    std::string line = captureTimeText(msecsSinceEpoch);
    line.reserve(line.size() + 9 + text.size() + text.size() / 4);
    char head[16];
    if (address >= 0 && address <= 999)
        std::snprintf(head, sizeof head, " T%03d %c ", address, static_cast<char>(kind));
    else
        std::snprintf(head, sizeof head, " T--- %c ", static_cast<char>(kind));
    line.append(head);
    line.append(escapeCaptureText(text));
    line.push_back('\n');
    return line;
}

int64_t StampClock::now() {
    const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    if (wall > last_)
        last_ = wall;
    return last_;
}

bool CaptureFile::open(const std::string &path) {
    close();
    error_.clear();
    // Non-blocking, so that a FIFO without a reader is refused at once instead of waiting.
    // A new capture is the operator's alone: it holds what the terminals said.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        // ENXIO: a FIFO that nobody reads.
        error_ = errno == ELOOP    ? "it is a symbolic link"
                 : errno == ENXIO  ? "it is not a regular file"
                 : errno == EISDIR ? "it is a folder"
                                   : systemError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return false;
    }
    // A file someone else made beforehand, or one others may write, would hand them the
    // session (they read it, or they made it readable to them): never appended to.
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
    if (st.st_uid != ::geteuid() || othersWrite) {
        error_ = st.st_uid != ::geteuid() ? "it belongs to another user" : "others can write it";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, O_APPEND); // writes wait for the disk again
    fd_ = fd;
    owned_ = true;
    path_ = path;
    // A capture that ended in the middle of a line (killed while it wrote) is ended first,
    // so that the first line of this one stands on a line of its own.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && !write("\n"))
        return false;
    return true;
}

void CaptureFile::useStream(int fd, std::string name) {
    close();
    error_.clear();
    fd_ = fd;
    owned_ = false;
    path_ = std::move(name);
}

void CaptureFile::close() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
    fd_ = -1;
    owned_ = false;
}

bool CaptureFile::write(std::string_view line) {
    if (fd_ < 0)
        return false;
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? systemError(errno) : "nothing could be written";
            // The line could not be ended (a full disk): what went of it is taken back,
            // which needs no room, so the capture ends on its last whole line.
            struct stat st {};
            if (written > 0 && owned_ && ::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(written))
                (void)!::ftruncate(fd_, st.st_size - static_cast<off_t>(written));
            close();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace console
