#include "firmware/xbhloader.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "firmware/pagemask.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace firmware {

namespace {

bool endsLine(char c) { return c == '\n' || c == '\r'; }

// The page code of an "@" line from its (at most two) code characters.
int codeValue(std::string_view code) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Plain digits, by far the common case, skip the general reading rule.
    if (code.size() == 2 && digit(code[0]) && digit(code[1]))
        return (code[0] - '0') * 10 + (code[1] - '0');
    if (code.size() == 1 && digit(code[0]))
        return code[0] - '0';
    // Two characters read as at most 99 in magnitude: the rounding cannot overflow.
    return static_cast<int>(common::roundHalfEven(common::readNumber(code)));
}

constexpr size_t kChunk = 64 * 1024;

std::optional<std::string> failed(std::string *why, int error) {
    if (why)
        *why = std::strerror(error);
    return std::nullopt;
}

} // namespace

void PageScanner::takeCode(std::string_view code) {
    inCode_ = false;
    codeLength_ = 0;
    const int page = pageOfCode(codeValue(code));
    if (page >= 0)
        pages_ |= 1u << page;
}

void PageScanner::feed(std::string_view bytes) {
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        if (inCode_) {
            if (endsLine(*p)) {
                takeCode(std::string_view(code_, codeLength_));
                atLineStart_ = true;
                ++p;
                continue;
            }
            code_[codeLength_++] = *p++;
            if (codeLength_ == 2) {
                takeCode(std::string_view(code_, 2));
                atLineStart_ = false;
            }
            continue;
        }
        if (atLineStart_ && *p == '@') {
            // Most "@" lines carry their two code characters within the piece.
            if (end - p >= 3 && !endsLine(p[1]) && !endsLine(p[2])) {
                takeCode(std::string_view(p + 1, 2));
                atLineStart_ = false;
                p += 3;
                continue;
            }
            inCode_ = true;
            ++p;
            continue;
        }
        // Only an "@" right after a line end can begin a page line: jump from one to the next.
        const void *at = std::memchr(p, '@', static_cast<size_t>(end - p));
        if (!at) {
            atLineStart_ = endsLine(end[-1]);
            return;
        }
        const char *sign = static_cast<const char *>(at);
        if (sign > p)
            atLineStart_ = endsLine(sign[-1]);
        p = sign;
        if (!atLineStart_)
            ++p;
    }
}

std::string PageScanner::mask() const {
    PageScanner last = *this;
    // The image ended inside an "@" line's code.
    if (inCode_)
        last.takeCode(std::string_view(code_, codeLength_));
    std::string mask(kNoPages);
    for (int page = 0; page < kPageCount; ++page)
        setPage(mask, page, (last.pages_ >> page) & 1u);
    return mask;
}

std::optional<std::string> XBHLoader::Decode(const std::filesystem::path &FullFileName, std::string *why) const {
    // Not blocking on open: a named pipe or device is refused below instead of waited for.
    common::Fd file(::open(FullFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return failed(why, errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return failed(why, errno);
    if (!S_ISREG(st.st_mode))
        return failed(why, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto buffer = std::make_unique<char[]>(kChunk);
    PageScanner scanner;
    while (true) {
        const ssize_t n = ::read(file.get(), buffer.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(why, errno);
        }
        if (n == 0)
            break;
        scanner.feed(std::string_view(buffer.get(), static_cast<size_t>(n)));
        if (scanner.complete())
            break; // the rest of the image cannot change the mask
    }
    return scanner.mask();
}

} // namespace firmware
