#include "automation/procx.h"

#include "common/numbers.h"
#include "common/safefile.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace automation {
namespace {

constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value a brace form stands for; 256 when it names no control code.
int64_t controlCodeOf(std::string_view inner) {
    std::string t(inner);
    for (char &c : t)
        c = upper(c);
    if (t.front() >= '0' && t.front() <= '9')
        return common::roundHalfEven(common::readNumber(t));
    for (size_t n = 0; n < kControlNames.size(); ++n)
        if (kControlNames[n] == t)
            return static_cast<int64_t>(n);
    return 256;
}

char codeChar(int code) {
    return static_cast<char>(static_cast<unsigned char>(code));
}

// Where the lone "@W" form stands (see replaceLoneWaitMarkers), or npos.
size_t loneWaitMarker(std::string_view s) {
    if (s.find("@W") == std::string_view::npos)
        return std::string_view::npos;
    size_t dot = s.find('.');
    if (dot == 2 || dot == 3)
        return dot - 2;
    return std::string_view::npos;
}

bool isPlainFileName(std::string_view name) {
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

int Procx::Compile(std::string_view Path, std::string_view FilenameIn, std::string_view FilenameOut) {
    error_.clear();
    if (Path.empty() || FilenameIn.empty() || FilenameOut.empty())
        return fail("Missing folder or file name");
    for (std::string_view name : {FilenameIn, FilenameOut})
        if (!isPlainFileName(name))
            return fail("Invalid file name: " + std::string(name));
    std::string folder(Path);
    if (folder.back() != '/')
        folder += '/';
    return TRANSprocSrc(folder + std::string(FilenameIn), folder + std::string(FilenameOut));
}

int Procx::TRANSprocSrc(const std::filesystem::path &sFileIn, const std::filesystem::path &sFileOut) {
    error_.clear();
    outputLinksLeft_ = false;
    std::string readError;
    const auto source = common::readRegularFile(sFileIn.string(), kMaxSourceSize, &readError);
    if (!source)
        return fail("Cannot read source file: " + sFileIn.string() + " (" + readError + ")");
    // The source is read whole before the output is written, so writing over it would
    // succeed and lose it: refuse the source itself under any name.
    struct stat in {}, out {};
    if (::stat(sFileIn.c_str(), &in) == 0 && ::stat(sFileOut.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return fail("Output file is the source file itself: " + sFileOut.string());
    if (!readStatements(*source))
        return 0;

    std::string text;
    for (int index = 0; index < lineCount_; ++index)
        if (!writeStatement(lines_[index], text))
            return 0; // an older output stays as it was
    const common::FileResult written = common::replaceFile(sFileOut.string(), text, common::LinkPolicy::Refuse);
    if (!written)
        return fail("Cannot write output file: " + sFileOut.string() + " (" + written.error + ")");
    outputLinksLeft_ = written.linksLeft;
    return 1;
}

int Procx::Translate(std::string_view source, std::string &output) {
    error_.clear();
    output.clear();
    if (!readStatements(source))
        return 0;
    for (int index = 0; index < lineCount_; ++index)
        if (!writeStatement(lines_[index], output))
            return 0;
    return 1;
}

// Pass 1: keeps the statements and records where each label points.
bool Procx::readStatements(std::string_view source) {
    lineCount_ = 0;
    labelCount_ = 0;
    step_ = 1;
    while (!source.empty()) {
        // Lines end with CR LF; a lone CR or LF ends one too, and the empty lines that
        // this makes of a CR LF pair are skipped like any blank line.
        size_t end = source.find_first_of("\r\n");
        std::string_view s = source.substr(0, end);
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);

        for (;;) {
            s = trimLeft(s);
            if (s.empty() || s.front() == ';')
                break;
            if (s.front() == '.') {
                if (s.size() == 1)
                    return fail("Label error: . in line: " + std::string(s));
                ++labelCount_;
                char name = s[1];
                for (int e = 1; e < labelCount_; ++e)
                    if (labels_[e].name == name)
                        return fail("Duplicate Label error: " + std::string(1, name) +
                                    " in line: " + std::string(s));
                if (labelCount_ >= kTableSize)
                    return fail("Number of labels exceeded: " + std::to_string(labelCount_));
                labels_[labelCount_] = {name, lineCount_, step_};
                if (s.size() <= 2)
                    break;
                s.remove_prefix(2);
                continue;
            }
            if (s.front() == '@') {
                s = trimRight(s.substr(0, s.find(';')));
                std::string_view head = s.substr(0, 2);
                if (head == "@T" || head == "@I" || head == "@" ||
                    ((head == "@[" || head == "@?") && s.back() == 'W'))
                    ++step_;
            } else if (lineCount_ != 0) {
                ++step_;
            }
            lines_[lineCount_] = std::string(s);
            ++lineCount_;
            if (lineCount_ == kTableSize)
                return fail("Number of lines exceeded: " + std::to_string(lineCount_));
            break;
        }
    }
    return true;
}

// Pass 2 for one statement: appends it to output as one CR LF line, or fails on a label.
bool Procx::writeStatement(std::string s, std::string &output) {
    ExpandControlCodes(s);
    const bool translated = replaceMarkers(s, "@J.", 2, Encoding::LineCode) &&
                            replaceMarkers(s, "@W.", 2, Encoding::LineCode) &&
                            replaceMarkers(s, "@^.", 2, Encoding::LineCode) && replaceLoneWaitMarkers(s) &&
                            replaceMarkers(s, " ..", 1, Encoding::LineNumber) &&
                            replaceMarkers(s, "#..", 1, Encoding::StepCode) &&
                            replaceMarkers(s, "#:.", 2, Encoding::LineCode) &&
                            replaceMarkers(s, "#=.", 0, Encoding::LineCode);
    if (!translated)
        return false;
    output += s;
    output += "\r\n";
    return true;
}

// Every marker in s, left to right, becomes its first `keep` characters and the encoding of
// the label named after it. No replacement forms a new marker (codes are 96 and up, numbers
// are digits), so one pass gives what searching again from the start after each
// replacement would, in time linear in the statement.
bool Procx::replaceMarkers(std::string &s, std::string_view marker, size_t keep, Encoding encoding) {
    size_t at = s.find(marker);
    if (at == std::string::npos)
        return true;
    std::string out;
    out.reserve(s.size() + 16);
    size_t from = 0;
    for (; at != std::string::npos; at = s.find(marker, from)) {
        out.append(s, from, at - from);
        const size_t namePos = at + marker.size();
        const std::string name = namePos < s.size() ? s.substr(namePos, 1) : std::string();
        const Label *label = findLabel(name);
        if (!label)
            return fail("Label error: " + name + " in line: " + out + s.substr(at));
        out.append(s, at, keep);
        switch (encoding) {
        case Encoding::LineCode:
            out += codeChar(96 + label->lineIndex);
            break;
        case Encoding::LineNumber:
            out += std::to_string(label->lineIndex + 1);
            break;
        case Encoding::StepCode:
            // A step code is one character: steps above 159 do not fit in it.
            if (96 + label->step > 255)
                return fail("Step number exceeded: " + name + " in line: " + out.substr(0, out.size() - keep) +
                            s.substr(at));
            out += codeChar(96 + label->step);
            break;
        }
        from = namePos + 1;
    }
    out.append(s, from);
    s = std::move(out);
    return true;
}

// The "@W" form without a fixed spelling (@W5.x): a "@W" anywhere and the first "." in the
// third or fourth place. Each replacement moves the first "." further on, so this ends
// after two rounds at most.
bool Procx::replaceLoneWaitMarkers(std::string &s) {
    for (size_t at; (at = loneWaitMarker(s)) != std::string::npos;) {
        const std::string name = at + 3 < s.size() ? s.substr(at + 3, 1) : std::string();
        const Label *label = findLabel(name);
        if (!label)
            return fail("Label error: " + name + " in line: " + s);
        s = s.substr(0, at + 2) + codeChar(96 + label->lineIndex) + s.substr(at + 4);
    }
    return true;
}

const Procx::Label *Procx::findLabel(std::string_view name) const {
    if (name.size() != 1)
        return nullptr;
    for (int e = 1; e <= labelCount_; ++e)
        if (labels_[e].name == name.front())
            return &labels_[e];
    return nullptr;
}

bool Procx::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

void Procx::ExpandControlCodes(std::string &s) {
    for (;;) {
        size_t a = s.find('{');
        if (a == std::string::npos)
            return;
        size_t b = s.find('}');
        if (b == std::string::npos)
            return;
        // The pair taken is the innermost one round the first "}", or, when that "}"
        // stands before every "{", the first pair that opens at a.
        if (size_t open = s.rfind('{', b); open != std::string::npos && open > a)
            a = open;
        else if (size_t close = s.find('}', a); close != std::string::npos && close > b)
            b = close;
        if (b < a || b - a < 2 || b - a > 4)
            return;
        int64_t n = controlCodeOf(std::string_view(s).substr(a + 1, b - a - 1));
        if (n <= 0 || n >= 256 || n == 13)
            return;
        s.replace(a, b - a + 1, 1, codeChar(static_cast<int>(n)));
    }
}

std::string terminalNameFor(std::string_view pcFileName) {
    std::string name(pcFileName.substr(0, pcFileName.find('.')));
    if (name.size() >= 5) {
        std::string head = name.substr(0, 5);
        for (char &c : head)
            c = upper(c);
        if (head == "PROC_")
            name.replace(0, 5, head);
    }
    return name;
}

} // namespace automation
