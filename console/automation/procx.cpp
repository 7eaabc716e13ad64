#include "console/automation/procx.h"

#include "common/numbers.h"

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

// Where the label name of an "@" marker stands, or npos when the statement has none left.
// The fourth form (@W5.x) has no fixed spelling: a "@W" anywhere and the first "." in
// the third or fourth place.
size_t atMarker(std::string_view s) {
    for (std::string_view marker : {"@J.", "@W.", "@^."})
        if (size_t at = s.find(marker); at != std::string_view::npos)
            return at;
    if (s.find("@W") == std::string_view::npos)
        return std::string_view::npos;
    size_t dot = s.find('.');
    if (dot == 2 || dot == 3)
        return dot - 2;
    return std::string_view::npos;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
    std::string source;
    {
        File in(std::fopen(sFileIn.c_str(), "rb"));
        if (!in)
            return fail("Cannot read source file: " + sFileIn.string());
        char buffer[8192];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
            source.append(buffer, got);
        if (std::ferror(in.get()))
            return fail("Cannot read source file: " + sFileIn.string());
    }
    if (!readStatements(source))
        return 0;

    File out(std::fopen(sFileOut.c_str(), "wb"));
    if (!out)
        return fail("Cannot create output file: " + sFileOut.string());
    std::string text;
    bool translated = true;
    for (int index = 0; index < lineCount_ && translated; ++index)
        translated = writeStatement(lines_[index], text);
    // Lines before a failing statement are kept, so the operator sees how far it got.
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    written = std::fclose(out.release()) == 0 && written;
    if (!translated)
        return 0;
    if (!written)
        return fail("Cannot write output file: " + sFileOut.string());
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

    auto lookUp = [&](size_t namePos) -> const Label * {
        std::string_view name = namePos < s.size() ? std::string_view(s).substr(namePos, 1) : "";
        const Label *label = findLabel(name);
        if (!label)
            fail("Label error: " + std::string(name) + " in line: " + s);
        return label;
    };
    auto lineCode = [](const Label &l) { return std::string(1, codeChar(96 + l.lineIndex)); };

    // Each replacement drops the "." and the name, so every loop ends.
    for (size_t at; (at = atMarker(s)) != std::string::npos;) {
        const Label *label = lookUp(at + 3);
        if (!label)
            return false;
        s = s.substr(0, at + 2) + lineCode(*label) + s.substr(at + 4);
    }
    for (size_t at; (at = s.find(" ..")) != std::string::npos;) {
        const Label *label = lookUp(at + 3);
        if (!label)
            return false;
        s = s.substr(0, at) + " " + std::to_string(label->lineIndex + 1) + s.substr(at + 4);
    }
    for (size_t at; (at = s.find("#..")) != std::string::npos;) {
        const Label *label = lookUp(at + 3);
        if (!label)
            return false;
        // A step code is one character: steps above 159 do not fit in it.
        if (96 + label->step > 255)
            return fail("Step number exceeded: " + std::string(1, label->name) + " in line: " + s);
        s = s.substr(0, at) + "#" + codeChar(96 + label->step) + s.substr(at + 4);
    }
    for (size_t at; (at = s.find("#:.")) != std::string::npos;) {
        const Label *label = lookUp(at + 3);
        if (!label)
            return false;
        s = s.substr(0, at + 2) + lineCode(*label) + s.substr(at + 4);
    }
    for (size_t at; (at = s.find("#=.")) != std::string::npos;) {
        const Label *label = lookUp(at + 3);
        if (!label)
            return false;
        s = s.substr(0, at) + lineCode(*label) + s.substr(at + 4);
    }
    output += s;
    output += "\r\n";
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
