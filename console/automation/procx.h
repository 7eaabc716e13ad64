// Procx: the translator of proc sources (".src") into the PROC_ files terminals run.
//
// A source has comments (";"), indentation, one-character labels (".x") and control
// characters spelled in braces ({ESC}, {27}). Translation resolves the label markers
// (@J.x, @W.x, @^.x, @W<digit>.x, " ..x", "#..x", "#:.x", "#=.x") into line codes
// (96 + line index), line numbers (" 1") and step codes ("#" + 96 + step), and writes
// one statement per CR LF line. At most 159 statements fit: line codes run up to 255.
//
// Files are 8-bit: every character is one byte, so std::string carries them as they are.
// Results are 1 for success and 0 for failure, with the reason in Error(). Toolkit-free.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace automation {

class Procx {
public:
    // "Compile *.src to PROC_x": translates Path/FilenameIn into Path/FilenameOut.
    // Both names must be plain file names inside Path.
    int Compile(std::string_view Path, std::string_view FilenameIn, std::string_view FilenameOut);

    // Reads the source (a regular file of at most kMaxSourceSize bytes) whole, translates it
    // and only then replaces the output as one piece: a failed translation leaves an older
    // output as it was. Refuses an output that is the source itself (by any name or link),
    // a symbolic link, or anything but a regular file.
    int TRANSprocSrc(const std::filesystem::path &sFileIn, const std::filesystem::path &sFileOut);

    // The same translation on texts in memory. On a failure in the second pass, output
    // holds the lines written before the failing statement, as the file would.
    int Translate(std::string_view source, std::string &output);

    // Empty after a success.
    const std::string &Error() const { return error_; }
    // After a translation into a file: the output had other hard links, which keep the old text.
    bool OutputLinksLeft() const { return outputLinksLeft_; }

    // Spells out the brace forms of control codes 1 to 255 (except 13) in place; the first
    // brace pair that does not name such a code ends the expansion for this statement.
    static void ExpandControlCodes(std::string &statement);

    // A proc has at most 159 statements; with comments a source stays far below this, and
    // no terminal drive holds more.
    static constexpr size_t kMaxSourceSize = 1024 * 1024;

private:
    static constexpr int kTableSize = 160;
    enum class Encoding { LineCode, LineNumber, StepCode };

    struct Label {
        char name = 0;
        int16_t lineIndex = 0;
        int16_t step = 0;
    };

    bool readStatements(std::string_view source);
    bool writeStatement(std::string statement, std::string &output);
    bool replaceMarkers(std::string &statement, std::string_view marker, size_t keep, Encoding encoding);
    bool replaceLoneWaitMarkers(std::string &statement);
    const Label *findLabel(std::string_view name) const;
    bool fail(std::string message);

    std::string error_;
    bool outputLinksLeft_ = false;
    std::array<std::string, kTableSize> lines_;
    std::array<Label, kTableSize> labels_; // entry 0 is never used
    int16_t lineCount_ = 0;                // i: also the index of the next statement
    int16_t labelCount_ = 0;               // j
    int16_t step_ = 1;                     // k
};

// The terminal file name the console sends a PC file under: the name up to its first ".",
// with a leading "PROC_" (any letter case) written in capitals. proc_abc.src -> PROC_abc.
std::string terminalNameFor(std::string_view pcFileName);

} // namespace automation
