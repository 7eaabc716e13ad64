// Script rows on a fixed clock: Monday 14 December 2026, 09:05:07.
#include "automation/scriptrunner.h"

#include <gtest/gtest.h>

using namespace automation;
using namespace std::chrono;

namespace {

// The dates expected in the table are counted from this moment. 61214 is the last digit of the
// year followed by month and day, and 61213 is one day earlier.
const PcTime kNow{year{2026} / December / 14, 9, 5, 7};

struct RowCase {
    const char *line;
    RowKind kind;
    const char *word;
    const char *text;
    bool blankView;
};

TEST(ScriptRows, EachRowFormPlansItsAction) {
    const RowCase cases[] = {
        {"; a comment", RowKind::Done, "", "", false},
        {"   ;indented comment", RowKind::Done, "", "", false},
        {"@ECHO off", RowKind::Done, "", "", false},
        {"@E", RowKind::Done, "", "", false},
        {"@", RowKind::Send, "", "@", false}, // a lone "@" is sent
        {"", RowKind::Send, "", "", false},   // a blank line is an empty command
        {"   ", RowKind::Send, "", "", false},
        {"DIR", RowKind::ListFiles, "", "", false},
        {"  DIR  ", RowKind::ListFiles, "", "", false},
        {"dir", RowKind::Send, "", "dir", false}, // case-sensitive
        {"DIR A*", RowKind::Send, "", "DIR A*", false},
        {"SPACE", RowKind::Send, "", "SPACE", false},
        {"CFG 1 9600", RowKind::Send, "", "CFG 1 9600", false},
        {"TYPE #ALL", RowKind::ExecuteAll, "TYPE", "", false},
        {"DEL X#ALLY", RowKind::ExecuteAll, "DEL", "", false},
        {"DEL PFC%-1", RowKind::ExecuteOne, "DEL", "PFC61213", false},
        {"TYPE PRE%-14", RowKind::ExecuteOne, "TYPE", "PRE61130", false}, // across a month
        {"TYPE PRE%-348", RowKind::ExecuteOne, "TYPE", "PRE51231", false}, // across a year
        {"TYPE PRE%-1.5", RowKind::ExecuteOne, "TYPE", "PRE61212", false}, // 1.5 rounds to 2
        {"TYPE PRE%-32767", RowKind::ExecuteOne, "TYPE", "PRE70329", false},
        {"DEL PRE%-0", RowKind::Fail, "", "", false},
        {"DEL PRE%-0.5", RowKind::Fail, "", "", false}, // rounds to 0
        {"DEL PRE%--3", RowKind::Fail, "", "", false},
        {"DEL PRE%-", RowKind::Fail, "", "", false},
        {"DEL PRE%-32768", RowKind::Fail, "", "", false},
        {"DEL PRE%-1E300", RowKind::Fail, "", "", false},
        {"D %-1", RowKind::Fail, "", "", false}, // only two characters before the "%"
        {"TYPE PRE%", RowKind::ExecuteOne, "TYPE", "PRE61214", true},
        {"DEL PFC%", RowKind::ExecuteOne, "DEL", "PFC61214", true},
        {"TYPE ABC%PRE%", RowKind::ExecuteOne, "TYPE", "ABC61214", true}, // prefix before the first "%"
        {"DATE %", RowKind::Send, "", "DATE 2261214090507", false},
        {"TIME %", RowKind::Send, "", "DATE 2261214090507", false},
        {"TIME % 12:00", RowKind::Send, "", "DATE 2261214090507", false},
        {"ECHO 50%", RowKind::SendLabelOnly, "", "", false},
        {"E %", RowKind::Fail, "", "", false},
    };
    for (const RowCase &c : cases) {
        const RowPlan p = planRow(c.line, kNow);
        EXPECT_EQ(p.kind, c.kind) << '"' << c.line << '"';
        EXPECT_EQ(p.word, c.word) << '"' << c.line << '"';
        EXPECT_EQ(p.text, c.text) << '"' << c.line << '"';
        EXPECT_EQ(p.blankViewBuffer, c.blankView) << '"' << c.line << '"';
    }
}

TEST(ScriptRows, ClockTextAndDateDigits) {
    // Weekday digit, then two digits each for year, month, day, hour, minute and second: 2 261214
    // 090507.
    EXPECT_EQ(clockText(kNow), "2261214090507"); // Monday is 2
    EXPECT_EQ(clockText({year{2027} / January / 3, 23, 59, 58}), "1270103235958"); // Sunday is 1
    EXPECT_EQ(clockText({year{2026} / December / 19, 0, 0, 0}), "7261219000000"); // Saturday is 7
    // Only the last digit of the year is kept, so 2030 gives 0.
    EXPECT_EQ(dateDigits(year{2030} / March / 1), "00301");
    // The second argument is the number of days to go back.
    EXPECT_EQ(dateDigits(year{2028} / March / 1, 1), "80229"); // leap day
}

TEST(ScriptRows, LabelSucceedsFromZeroUp) {
    // The text is judged by its numeric value. An empty label reads as 0 and passes, while &HFFFF
    // reads as -1 and fails.
    for (const char *ok : {"0", "12", "", " 3", "&H10"})
        EXPECT_TRUE(labelSucceeds(ok)) << ok;
    for (const char *bad : {"-1", " -2", "&HFFFF"})
        EXPECT_FALSE(labelSucceeds(bad)) << bad;
}

} // namespace

namespace {

// Rows with their problems, as "text" or "text!problem".
std::vector<std::string> rowsOf(std::string_view bytes, size_t piece) {
    ScriptRowReader reader;
    std::vector<ScriptRow> rows;
    for (size_t at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.substr(at, piece), rows);
    reader.finish(rows);
    std::vector<std::string> shown;
    for (const ScriptRow &r : rows)
        shown.push_back(r.problem.empty() ? r.text : r.text.substr(0, 12) + "!" + r.problem);
    return shown;
}

using Rows = std::vector<std::string>;

TEST(ScriptRowReader, EveryLineEndEndsARowInPiecesOfAnySize) {
    const std::string longRow(kMaxRowLength + 1, 'x');
    const struct {
        std::string bytes;
        Rows rows;
    } cases[] = {
        {"", {}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\rC", {"A", "B", "C"}}, // an old editor's lone CRs, last row unterminated
        {"A\r\r\nB", {"A", "", "B"}},
        {"\n\n", {"", ""}},
        {"A\n\rB", {"A", "", "B"}},
        {std::string("EC\0HO x\nNEXT\n", 13), {std::string("EC\0HO x", 7) + "!the row holds a NUL byte", "NEXT"}},
        {std::string(kMaxRowLength, 'y') + "\n", {std::string(kMaxRowLength, 'y')}},
        {longRow + "\r\nNEXT", {"xxxxxxxxxxxx!the row is longer than 4096 bytes", "NEXT"}},
    };
    for (const auto &c : cases)
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}, c.bytes.size() + 1})
            EXPECT_EQ(rowsOf(c.bytes, piece), c.rows) << "piece " << piece << ", input " << c.bytes.substr(0, 20);
}

TEST(ScriptRowReader, RowIsHandedOutAsSoonAsItsLineEndArrives) {
    ScriptRowReader reader;
    std::vector<ScriptRow> rows;
    reader.feed("DIR\r", rows);
    ASSERT_EQ(rows.size(), 1u) << "no waiting for a LF that may follow";
    EXPECT_EQ(rows[0].text, "DIR");
    reader.feed("\nTYPE", rows);
    EXPECT_EQ(rows.size(), 1u);
    reader.finish(rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "TYPE");
}

} // namespace
