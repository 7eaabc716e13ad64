#include "common/pcfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

std::optional<std::string> readRegularFile(const std::string &path, size_t limit) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= limit) {
        std::string bytes;
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t at = 0;
        bool failed = false;
        // The file may grow while it is read: never past what was sized, never past the limit.
        while (at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            at += static_cast<size_t>(n);
        }
        if (!failed) {
            bytes.resize(at);
            text = std::move(bytes);
        }
    }
    ::close(fd);
    return text;
}

} // namespace common
