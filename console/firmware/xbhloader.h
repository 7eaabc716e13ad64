// XBHLoader: the flash pages a firmware image fills, as a page mask.
//
// An image is read as a stream of lines (a CR, an LF or CR LF ends a line). A line that
// begins with "@" names a page by the number its second and third characters read as
// (the console's number-reading rule, rounded); codes 5, 7, ... 17 set their page's
// positions, every other line is the terminal's business. Memory stays flat whatever the
// file's size or the length of its lines. Toolkit-free.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace firmware {

// The decoder's state between two pieces of an image: feed it the bytes in any split.
class PageScanner {
public:
    void feed(std::string_view bytes);
    // The mask of everything fed so far.
    std::string mask() const;
    // Every page is set: nothing more can change the mask.
    bool complete() const { return pages_ == kAllPages; }

private:
    static constexpr unsigned kAllPages = 0x7F;
    void takeCode(std::string_view code);

    unsigned pages_ = 0; // bit n = page n
    bool atLineStart_ = true; // the next byte begins a line
    bool inCode_ = false;     // an "@" line's code is being read
    char code_[2] = {};
    size_t codeLength_ = 0;
};

class XBHLoader {
public:
    // The page mask of the image at the path; nothing when it cannot be opened or read,
    // with the reason in `why`. Only regular files are read.
    std::optional<std::string> Decode(const std::filesystem::path &FullFileName, std::string *why = nullptr) const;
};

} // namespace firmware
