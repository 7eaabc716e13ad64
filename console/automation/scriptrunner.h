// Command scripts (".opx"): what one row asks for, and the dated names and clock text
// that rows build from the PC's clock.
//
// planRow decides a row without touching anything; the main window carries the plan
// out with its own buttons (send, list, delete) and the view call. Toolkit-free: byte
// texts in, a plan out. Rows compare case-sensitively, after blanks are trimmed from
// both ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

// A reading of the PC's clock.
struct PcTime {
    std::chrono::year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The 5 date digits of a day: last digit of the year, month and day (2026-12-14: "61214").
std::string dateDigits(std::chrono::year_month_day day);
// The same for the day `daysBack` days before `today`.
std::string dateDigits(std::chrono::year_month_day today, int daysBack);

// "wyymmddhhmmss": weekday 1 (Sunday) to 7, two-digit year, month, day, hour, minute, second.
std::string clockText(const PcTime &now);

// A result label succeeds when its text reads as a number of 0 or more.
bool labelSucceeds(std::string_view labelText);

enum class RowKind {
    Done,          // comment or "@" row: success, nothing sent
    ListFiles,     // "DIR": the list button; outcome from its result label
    Send,          // `text` goes out as a command; outcome from the send label
    ExecuteAll,    // `word` applied to every listed file
    ExecuteOne,    // `word` applied to the file `text`
    SendLabelOnly, // nothing to do; outcome from the send label as it stands
    Fail,          // the row cannot be carried out; nothing sent
};

struct RowPlan {
    RowKind kind = RowKind::Done;
    std::string word; // the command word (ExecuteAll, ExecuteOne)
    std::string text; // the command (Send) or the file name (ExecuteOne)
    // ExecuteOne only: the view buffer is blanked first (a dated "PRE%"/"PFC%" row).
    bool blankViewBuffer = false;
};

// Largest n of a "%-n" row: the count of days back is a 16-bit number.
constexpr int kMaxDaysBack = 32767;

RowPlan planRow(std::string_view line, const PcTime &now);

// A script file larger than this is no script; rows longer than this are no command.
constexpr size_t kMaxScriptSize = 16 * 1024 * 1024;
constexpr size_t kMaxRowLength = 4096;

struct ScriptRow {
    std::string text;    // without its line end
    std::string problem; // why the row cannot run ("holds a NUL byte"); empty when it can
};

// Splits a script into rows as its bytes arrive, in pieces of any size: LF, CR LF and a
// lone CR each end a row, and a row is handed out as soon as its line end arrives. A row
// longer than kMaxRowLength keeps only that much, with a problem; so does one with a NUL.
class ScriptRowReader {
public:
    // Appends the rows that `bytes` completes.
    void feed(std::string_view bytes, std::vector<ScriptRow> &rows);
    // At the end of the input: the last row when no line end closed it.
    void finish(std::vector<ScriptRow> &rows);

private:
    void endRow(std::vector<ScriptRow> &rows);
    ScriptRow row_;
    bool started_ = false; // bytes of a row since the last line end
    bool afterCr_ = false; // a LF right after a CR ends no further row
    bool tooLong_ = false;
    bool nul_ = false;
};

} // namespace automation
