// libFuzzer target for the script row reader (preset "fuzz"; scripts/fuzz runs it): the
// first bytes choose where the input is cut into pieces, the rest is the script. However
// it arrives, the rows are the same, each ends where a LF, CR LF or lone CR stands, none
// holds a line end or more than the row bound, and a NUL always fails its row.
#include "automation/scriptrunner.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

// The same rows the slow way: every line end made one LF, then split.
std::vector<std::string> expectedRows(const std::string &bytes) {
    std::string lf;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        lf += bytes[i] == '\r' ? '\n' : bytes[i];
    }
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = lf.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(lf.substr(start, end - start));
    if (start < lf.size())
        rows.push_back(lf.substr(start));
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<size_t> pieces;
    for (int i = input.ConsumeIntegralInRange<int>(0, 16); i > 0; --i)
        pieces.push_back(input.ConsumeIntegralInRange<size_t>(0, 63));
    const std::string script = input.ConsumeRemainingBytesAsString();

    automation::ScriptRowReader reader;
    std::vector<automation::ScriptRow> rows;
    size_t at = 0;
    for (size_t i = 0; at < script.size(); ++i) {
        const size_t n = pieces.empty() ? script.size() : pieces[i % pieces.size()] + 1;
        reader.feed(std::string_view(script).substr(at, n), rows);
        at += n;
    }
    reader.finish(rows);

    const std::vector<std::string> expected = expectedRows(script);
    check(rows.size() == expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const automation::ScriptRow &row = rows[i];
        check(row.text.find_first_of("\r\n") == std::string::npos);
        check(row.text.size() <= automation::kMaxRowLength);
        check(expected[i].compare(0, row.text.size(), row.text) == 0);
        const bool nul = expected[i].find('\0') != std::string::npos;
        const bool tooLong = expected[i].size() > automation::kMaxRowLength;
        check(row.problem.empty() == (!nul && !tooLong));
        check(tooLong || row.text == expected[i]);
    }
    return 0;
}
