// What a rig run reports, as each case ends: a progress line on standard error, a JUnit
// XML file and JSON lines (each case's name, terminal, outcome, time and message), and
// the state file of the cases that passed, from which a stopped run resumes.
//
// Reports are streamed: the JSON lines go straight into a new file beside the target and
// the JUnit cases into a spool, so memory stays flat however many cases a rig has. Both
// files take their place whole when the run ends, never half-written. Texts reach the
// reports as the rig gave them; on the way out every control character is escaped, as a
// headless script escapes them. Toolkit-free.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace rig {

enum class Outcome { Passed, Failed, Error, Skipped };
const char *outcomeName(Outcome outcome); // "passed", "failed", "error", "skipped"
std::string terminalName(int terminal);    // "T007", or "no terminal" for -1

struct CaseResult {
    std::string name;
    int terminal = -1; // -1: no terminal selected
    Outcome outcome = Outcome::Passed;
    double seconds = 0;
    std::string message; // why it failed, or was skipped
};

// Where a case stands in its run: N of M terminals of a fleet, or the Nth case of a rig
// (total 0).
struct Place {
    long number = 0;
    long total = 0;
};

class Reports {
public:
    // `started`: when the run started, for the suite's time stamp (0: now).
    Reports(std::FILE *progress, std::string suiteName, std::time_t started = 0);
    ~Reports();
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;

    // Made before the run, so that a report that cannot be written stops it before any
    // call; false with the reason.
    bool openJunit(const std::string &path, std::string &why);
    bool openJson(const std::string &path, std::string &why);

    void add(const CaseResult &result, Place place);
    // Puts the report files in place; false with the reason when one could not be written.
    bool finish(double seconds, std::string &why);

    long count(Outcome outcome) const { return counts_[static_cast<int>(outcome)]; }
    long total() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3]; }

private:
    struct Files;
    std::FILE *progress_;
    std::string suite_;
    std::unique_ptr<Files> files_;
    long counts_[4] = {};
};

// The cases that passed, by terminal and name: a run given the same state file skips
// them. Read through the outside-file reader, written whole after every case that passed.
class StateFile {
public:
    // No file yet is an empty state; false with the reason for one that cannot be read.
    bool load(const std::string &path, std::string &why);
    bool passed(const std::string &name, int terminal) const;
    // Records a passed case; false with the reason when the file could not be written.
    bool markPassed(const std::string &name, int terminal, std::string &why);
    // A run where everything passed starts afresh next time.
    bool clear(std::string &why);
    bool active() const { return !path_.empty(); }

private:
    std::string path_;
    std::set<std::pair<int, std::string>> passed_;
};

} // namespace rig
