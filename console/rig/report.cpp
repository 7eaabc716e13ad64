/*
 * Turns each finished case into a progress line, a JSON line and a JUnit element, and keeps the
 * set of passed cases on disk. The XML header carries totals that are known only at the end, so
 * the case elements wait in a temporary spool until finish() writes the header and copies them
 * after it. A failed report write does not interrupt the run: the first one is remembered in the
 * shared Files and makes finish() return false before any file is committed. StateFile is separate
 * from Reports, and its load() has to come first because it sets the path the other calls write to
 * or remove.
 */
#include "rig/report.h"

#include "common/safefile.h"
#include "common/text.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace rig {

namespace {

// Negative durations are clamped, so -0.2 gives "0.000" and 2.5 gives "2.500".
std::string seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
    return text;
}

// Attribute and element text alike: a shown text is valid UTF-8 without control characters
// but the tab, so only the markup characters remain.
std::string xmlText(std::string_view raw) {
    const std::string shown = common::visibleName(raw);
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // An XML parser turns a literal tab in an attribute value into a space, so the tab goes
        // out as a character reference to survive.
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

// Returns the text with its surrounding quotes, so callers paste it in as a complete JSON value.
// Only the quote, the backslash and the tab still need escaping after visibleName: a"b becomes
// "a\"b".
std::string jsonText(std::string_view raw) {
    const std::string shown = common::visibleName(raw);
    std::string out = "\"";
    for (char c : shown) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

std::string terminalName(int terminal) {
    if (terminal < 0)
        return "no terminal";
    char text[16];
    // Three digits is a minimum width, not a limit: 12 gives "T012" and 1000 would give "T1000".
    // The buffer holds even the longest 32-bit number.
    std::snprintf(text, sizeof text, "T%03d", terminal);
    return text;
}

const char *outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed: return "passed";
    case Outcome::Failed: return "failed";
    case Outcome::Error: return "error";
    case Outcome::Skipped: return "skipped";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new outcome is not handled.
    return "error";
}

// The output side of Reports, hidden from the header. A null junit, spool or json means that
// report was not asked for, and add() and finish() test for that.
struct Reports::Files {
    std::unique_ptr<common::NewFileBeside> junit;
    std::FILE *spool = nullptr; // the JUnit cases until the counts of the header are known
    std::unique_ptr<common::NewFileBeside> json;
    std::string error;          // the first write that failed
    std::string started;        // when the run started, for the suite's time stamp
    // Closing a tmpfile() stream also deletes the file, so the spool leaves nothing behind
    // whichever way the run ends.
    ~Files() {
        if (spool)
            std::fclose(spool);
    }
    // Keeps only the first failure, since later ones often follow from it. It reads errno, so call
    // it straight after the failed write, before another library call can change the reason.
    void note(const char *what) {
        if (error.empty())
            error = std::string(what) + ": " + std::strerror(errno);
    }
};

Reports::Reports(std::FILE *progress, std::string suiteName, std::time_t started)
    : progress_(progress), suite_(std::move(suiteName)), files_(std::make_unique<Files>()) {
    const std::time_t now = started ? started : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // Local time without a zone offset, fixed once here so that a long run is stamped with its
    // start and not its end.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    files_->started = stamp;
}

// Defined here because unique_ptr can delete Files only where that type is complete; in the header
// it is merely declared.
Reports::~Reports() = default;

bool Reports::openJunit(const std::string &path, std::string &why) {
    auto file = std::make_unique<common::NewFileBeside>(path);
    if (!*file) {
        why = file->status().error;
        return false;
    }
    files_->spool = std::tmpfile();
    if (!files_->spool) {
        why = std::string("no spool file: ") + std::strerror(errno);
        return false;
    }
    // Handed over only once the spool exists, so a set junit implies a set spool. finish() relies
    // on this and does not test the spool again.
    files_->junit = std::move(file);
    return true;
}

bool Reports::openJson(const std::string &path, std::string &why) {
    auto file = std::make_unique<common::NewFileBeside>(path);
    if (!*file) {
        why = file->status().error;
        return false;
    }
    files_->json = std::move(file);
    return true;
}

void Reports::add(const CaseResult &r, Place place) {
    // The enumerator's value is the index, so the four counters follow the order of Outcome. A new
    // outcome needs a larger array and a new term in total().
    ++counts_[static_cast<int>(r.outcome)];
    if (progress_) {
        std::string line = "rig: ";
        // Place {3, 12} reads "3 of 12", while {3, 0} reads "case 3".
        line += place.total > 0 ? std::to_string(place.number) + " of " + std::to_string(place.total)
                                : "case " + std::to_string(place.number);
        line += ", " + terminalName(r.terminal) + ", " + common::visibleName(r.name) + ": " + outcomeName(r.outcome);
        line += " (" + seconds3(r.seconds) + " s)";
        if (!r.message.empty())
            line += ": " + common::visibleName(r.message);
        line += '\n';
        std::fputs(line.c_str(), progress_);
        // Flushed for each case so that a watcher sees it at once even when the stream is
        // buffered.
        std::fflush(progress_);
    }
    if (files_->json) {
        // One complete object per line. A case without a terminal gets null rather than -1, and
        // the time is written as a bare number.
        std::string line = "{\"case\":" + jsonText(r.name) + ",\"terminal\":" +
                           (r.terminal < 0 ? std::string("null") : std::to_string(r.terminal)) +
                           ",\"outcome\":\"" + outcomeName(r.outcome) + "\",\"time\":" + seconds3(r.seconds) +
                           ",\"message\":" + jsonText(r.message) + "}\n";
        if (!common::writeAll(files_->json->fd(), line))
            files_->note("the JSON report");
    }
    if (files_->spool) {
        std::string xml = "    <testcase name=\"" + xmlText(r.name) + "\" classname=\"" + xmlText(suite_) + "." +
                          terminalName(r.terminal) + "\" time=\"" + seconds3(r.seconds) + "\"";
        // Escaped once and used in both places below: as an attribute and, for a failure or an
        // error, as the element's text too.
        const std::string message = xmlText(r.message);
        switch (r.outcome) {
        case Outcome::Passed: xml += "/>\n"; break;
        case Outcome::Skipped: xml += ">\n      <skipped message=\"" + message + "\"/>\n    </testcase>\n"; break;
        case Outcome::Failed:
        case Outcome::Error: {
            const char *tag = r.outcome == Outcome::Failed ? "failure" : "error";
            xml += std::string(">\n      <") + tag + " message=\"" + message + "\" type=\"" + tag + "\">" + message +
                   "</" + tag + ">\n    </testcase>\n";
            break;
        }
        }
        // The stream is buffered, so a full disk may not show here but only at the fflush in
        // finish().
        if (std::fputs(xml.c_str(), files_->spool) < 0)
            files_->note("the JUnit spool");
    }
}

bool Reports::finish(double seconds, std::string &why) {
    Files &f = *files_;
    // Skipped once a write has failed, because the report would be dropped below anyway.
    if (f.junit && f.error.empty()) {
        const std::string counts = "tests=\"" + std::to_string(total()) + "\" failures=\"" +
                                   std::to_string(count(Outcome::Failed)) + "\" errors=\"" +
                                   std::to_string(count(Outcome::Error)) + "\" skipped=\"" +
                                   std::to_string(count(Outcome::Skipped)) + "\" time=\"" + seconds3(seconds) + "\"";
        const std::string name = xmlText(suite_);
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + name + "\" " + counts +
                           ">\n  <testsuite name=\"" + name + "\" " + counts + " timestamp=\"" + f.started +
                           "\">\n";
        // The header goes to the target before any case. The spool is then flushed and rewound,
        // which C requires between writing and reading the same stream.
        bool ok = common::writeAll(f.junit->fd(), head) && std::fflush(f.spool) == 0 && std::fseek(f.spool, 0, SEEK_SET) == 0;
        char buffer[65536];
        while (ok) {
            const size_t n = std::fread(buffer, 1, sizeof buffer, f.spool);
            // Zero bytes means either the end or a read error, and only ferror tells them apart.
            // Without it a truncated report would pass as whole.
            if (n == 0) {
                ok = !std::ferror(f.spool);
                break;
            }
            ok = common::writeAll(f.junit->fd(), std::string_view(buffer, n));
        }
        ok = ok && common::writeAll(f.junit->fd(), "  </testsuite>\n</testsuites>\n");
        if (!ok)
            f.note("the JUnit report");
    }
    if (!f.error.empty()) {
        why = f.error;
        return false; // the files beside the targets go; the old reports stay as they were
    }
    for (auto *file : {f.junit.get(), f.json.get()}) {
        if (!file)
            continue;
        const common::FileResult done = file->commit();
        if (!done) {
            why = done.error;
            return false;
        }
    }
    return true;
}

// ---- the state file: one passed case a line, "terminal<TAB>name" ("-" for no terminal)

namespace {
constexpr size_t kMaxStateSize = 4 << 20;

// Escaping keeps a line break in a name from splitting its entry in two. passed() and markPassed()
// both use this key, so a name matches what load() read back. A tab may remain in it, as load()
// splits at the first tab only.
std::string stateKey(const std::string &name) { return common::visibleName(name); }
} // namespace

bool StateFile::load(const std::string &path, std::string &why) {
    // Set before anything can return, so markPassed() can create the file when none exists yet.
    path_ = path;
    passed_.clear();
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return true;
    std::string error;
    const auto text = common::readRegularFile(path, kMaxStateSize, &error);
    if (!text) {
        why = error;
        return false;
    }
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        // A last line without a line break still counts.
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line(text->data() + at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (line.empty())
            continue;
        // -2 stands for "not understood" and stays when the tab is missing or the field is not a
        // number. It is distinct from -1, the valid "no terminal".
        int terminal = -2;
        if (tab != std::string_view::npos) {
            const std::string_view number = line.substr(0, tab);
            if (number == "-") {
                terminal = -1;
            } else if (!number.empty() && number.size() <= 3 &&
                       number.find_first_not_of("0123456789") == std::string_view::npos) {
                terminal = std::stoi(std::string(number));
            }
        }
        if (terminal < -1 || terminal > 254) {
            why = "is no state file of a rig (line \"" + common::visibleName(line.substr(0, 80)) + "\")";
            // Entries read before the bad line are dropped too, so a refused file leaves an empty
            // set and not half of one.
            passed_.clear();
            return false;
        }
        passed_.emplace(terminal, std::string(line.substr(tab + 1)));
    }
    return true;
}

bool StateFile::passed(const std::string &name, int terminal) const {
    return passed_.count({terminal, stateKey(name)}) != 0;
}

bool StateFile::markPassed(const std::string &name, int terminal, std::string &why) {
    // A case already in the set needs no write, so repeating it costs nothing.
    if (!passed_.emplace(terminal, stateKey(name)).second)
        return true;
    std::string text;
    // The set is ordered by terminal, then name, so the "-" lines come first and the same cases
    // give the same file.
    for (const auto &[address, key] : passed_)
        text += (address < 0 ? std::string("-") : std::to_string(address)) + '\t' + key + '\n';
    const common::FileResult written = common::replaceFile(path_, text, common::LinkPolicy::Refuse);
    if (!written)
        why = written.error;
    return written.ok;
}

bool StateFile::clear(std::string &why) {
    passed_.clear();
    // A file that is already gone counts as cleared.
    if (::unlink(path_.c_str()) == 0 || errno == ENOENT)
        return true;
    why = std::strerror(errno);
    return false;
}

} // namespace rig
