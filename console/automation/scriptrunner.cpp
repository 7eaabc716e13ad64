#include "automation/scriptrunner.h"

#include "common/numbers.h"
#include "common/text.h"

#include <cstdio>

namespace automation {

namespace {

using namespace std::chrono;

std::string twoDigits(unsigned value) {
    char text[3];
    // The remainder limits the result to two characters, which fill the buffer together with the
    // terminator.
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

RowPlan plan(RowKind kind, std::string word = {}, std::string text = {}) {
    return RowPlan{kind, std::move(word), std::move(text), false};
}

// The three characters before position `at` make a name's prefix; a row with fewer has none.
bool hasPrefix(size_t at) { return at >= 3; }

} // namespace

std::string dateDigits(year_month_day day) {
    const int year = static_cast<int>(day.year());
    // A C++ remainder takes the sign of the year, so 10 is added to keep the digit from going
    // negative: -3 gives 7.
    return std::to_string(((year % 10) + 10) % 10) + twoDigits(static_cast<unsigned>(day.month())) +
           twoDigits(static_cast<unsigned>(day.day()));
}

std::string dateDigits(year_month_day today, int daysBack) {
    // Counting in whole days carries over month and year ends: one day before 2026-01-01 gives
    // 51231.
    return dateDigits(year_month_day{sys_days{today} - days{daysBack}});
}

std::string clockText(const PcTime &now) {
    const unsigned weekday = std::chrono::weekday{sys_days{now.date}}.c_encoding() + 1; // Sunday is 1
    const int year = static_cast<int>(now.date.year());
    return std::to_string(weekday) + twoDigits(static_cast<unsigned>(((year % 100) + 100) % 100)) +
           twoDigits(static_cast<unsigned>(now.date.month())) + twoDigits(static_cast<unsigned>(now.date.day())) +
           twoDigits(static_cast<unsigned>(now.hour)) + twoDigits(static_cast<unsigned>(now.minute)) +
           twoDigits(static_cast<unsigned>(now.second));
}

bool labelSucceeds(std::string_view labelText) { return common::readNumber(labelText) >= 0; }

RowPlan planRow(std::string_view line, const PcTime &now) {
    const std::string_view s = common::trimBlanks(line);
    if (s.starts_with(';'))
        return plan(RowKind::Done);
    if (s.starts_with('@') && s.size() >= 2)
        return plan(RowKind::Done);
    const size_t space = s.find(' ');
    if (space == std::string_view::npos)
        return s == "DIR" ? plan(RowKind::ListFiles) : plan(RowKind::Send, {}, std::string(s));

    std::string word(s.substr(0, space));
    if (s.find("#ALL") != std::string_view::npos)
        return plan(RowKind::ExecuteAll, std::move(word));

    if (const size_t back = s.find("%-"); back != std::string_view::npos) {
        const double n = common::readNumber(s.substr(back + 2));
        // Checked before rounding: n must round to 1 .. kMaxDaysBack (halves go to the even side).
        if (!hasPrefix(back) || !(n > 0.5 && n < kMaxDaysBack + 0.5))
            return plan(RowKind::Fail);
        const int daysBack = static_cast<int>(common::roundHalfEven(n));
        return plan(RowKind::ExecuteOne, std::move(word),
                    std::string(s.substr(back - 3, 3)) + dateDigits(now.date, daysBack));
    }

    if (const size_t percent = s.find('%'); percent != std::string_view::npos) {
        if (!hasPrefix(percent))
            return plan(RowKind::Fail);
        if (endsWith(s, "PRE%") || endsWith(s, "PFC%")) {
            RowPlan p = plan(RowKind::ExecuteOne, std::move(word),
                             std::string(s.substr(percent - 3, 3)) + dateDigits(now.date));
            p.blankViewBuffer = true;
            return p;
        }
        if (word == "TIME" || word == "DATE")
            return plan(RowKind::Send, {}, "DATE " + clockText(now));
        return plan(RowKind::SendLabelOnly);
    }
    return plan(RowKind::Send, {}, std::string(s));
}

void ScriptRowReader::feed(std::string_view bytes, std::vector<ScriptRow> &rows) {
    for (char c : bytes) {
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n')
                continue;
        }
        if (c == '\n' || c == '\r') {
            afterCr_ = c == '\r';
            endRow(rows);
            continue;
        }
        started_ = true;
        if (c == '\0')
            nul_ = true;
        if (row_.text.size() < kMaxRowLength)
            row_.text += c;
        else
            tooLong_ = true;
    }
}

void ScriptRowReader::finish(std::vector<ScriptRow> &rows) {
    if (started_)
        endRow(rows);
    afterCr_ = false;
}

void ScriptRowReader::endRow(std::vector<ScriptRow> &rows) {
    if (nul_)
        row_.problem = "the row holds a NUL byte";
    else if (tooLong_)
        row_.problem = "the row is longer than " + std::to_string(kMaxRowLength) + " bytes";
    rows.push_back(std::move(row_));
    row_ = {};
    started_ = tooLong_ = nul_ = false;
}

} // namespace automation
