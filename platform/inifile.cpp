/*
 * Reads and edits INI text as plain bytes, and keeps one file's text in memory for repeated use.
 * readValue and withValue both go through findSection, lineAt and keyLine, so they settle on the
 * same line for a key; the views these helpers return point into the content, which must outlive
 * them. File wraps the two: its read and write first call refresh, which compares the file's
 * signature on disk with the kept one, and a write ends in flush unless a batch is open. Batched
 * changes stay in memory until the outermost endBatch.
 */
#include "platform/inifile.h"

#include <sys/stat.h>

namespace platform::ini {
namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z alone, whatever the locale: bytes of accented or UTF-8 letters must match
        // exactly.
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the file: where it starts, its text without the line end, where the next starts.
struct Line {
    size_t begin;
    std::string_view text;
    size_t next;
};

// CR LF, LF and a lone CR each end a line.
Line lineAt(std::string_view content, size_t pos) {
    size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
        return {pos, content.substr(pos), content.size()};
    size_t next = end + 1;
    // For "a=1", CR, LF the text ends at 3 and the next line starts at 5. Without this step the LF
    // would count as an empty line of its own.
    if (content[end] == '\r' && next < content.size() && content[next] == '\n')
        ++next;
    return {pos, content.substr(pos, end - pos), next};
}

bool endsWithLineEnd(std::string_view s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

std::optional<std::string_view> sectionName(std::string_view line) {
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    // An opening bracket with no closing one is no header, so the line stays part of the section
    // above it. Text after the bracket is ignored: "[ Ports ] x" names "Ports".
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
    // The first "=" divides the line, so "a = b=c" has the key "a" and the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// Where the wanted section's lines are: the byte after its header line, and the
// byte after its last non-blank line (where a new key goes).
struct SectionSpan {
    size_t bodyBegin;
    size_t insertAt;
};

std::optional<SectionSpan> findSection(std::string_view content, std::string_view section) {
    for (size_t pos = 0; pos < content.size();) {
        Line line = lineAt(content, pos);
        pos = line.next;
        auto name = sectionName(line.text);
        if (!name || !equalNoCase(*name, section))
            continue;
        // In "[A]\nx=1\n\n[B]\n" the span of A has bodyBegin 4 and insertAt 8: a new key lands
        // right after x=1, ahead of the blank line that sets off the next section. In a section
        // without lines both stay equal.
        SectionSpan span{pos, pos};
        while (pos < content.size()) {
            Line inner = lineAt(content, pos);
            // Another header of the same name ends the section too, so keys under a repeated
            // header are not found.
            if (sectionName(inner.text))
                break;
            if (!trim(inner.text).empty())
                span.insertAt = inner.next;
            pos = inner.next;
        }
        return span;
    }
    return std::nullopt;
}

// The line end of the file's first line; LF for a file of one line or none.
std::string lineEndOf(std::string_view content) {
    size_t end = content.find_first_of("\r\n");
    if (end == std::string_view::npos || content[end] == '\n')
        return "\n";
    return end + 1 < content.size() && content[end + 1] == '\n' ? "\r\n" : "\r";
}

// The explicit length of 3 makes the NUL part of the set; taken as a plain C string the literal
// would end before it.
bool holdsLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

} // namespace

std::optional<std::string> readValue(std::string_view content, std::string_view section, std::string_view key) {
    auto span = findSection(content, section);
    if (!span)
        return std::nullopt;
    for (size_t pos = span->bodyBegin; pos < content.size();) {
        Line line = lineAt(content, pos);
        if (sectionName(line.text))
            break;
        pos = line.next;
        if (auto kv = keyLine(line.text); kv && equalNoCase(kv->key, key))
            return std::string(kv->value);
    }
    return std::nullopt;
}

bool writableEntry(std::string_view section, std::string_view key, std::string_view value) {
    // The trim comparisons refuse names that would read back shorter than they were given. A
    // leading "[" is refused because the key "[a" with the value "b]" would give the line "[a=b]",
    // which sectionName takes for a header.
    return !section.empty() && !key.empty() && trim(section) == section && trim(key) == key &&
           !holdsLineBreak(section) && !holdsLineBreak(key) && !holdsLineBreak(value) &&
           section.find(']') == section.npos && key.find('=') == key.npos && key.front() != '[';
}

std::optional<std::string> withValue(std::string_view content, std::string_view section, std::string_view key,
                                     std::string_view value) {
    if (!writableEntry(section, key, value))
        return std::nullopt;
    const std::string eol = lineEndOf(content);
    std::string entry = std::string(key) + "=" + std::string(value);
    auto span = findSection(content, section);
    if (!span) {
        std::string out(content);
        // A last line left open must be closed first, or the header would join it: "x=1" becomes
        // "x=1\n[S]\nk=v\n".
        if (!out.empty() && !endsWithLineEnd(out))
            out += eol;
        out += "[" + std::string(section) + "]" + eol + entry + eol;
        return out;
    }
    for (size_t pos = span->bodyBegin; pos < content.size();) {
        Line line = lineAt(content, pos);
        if (sectionName(line.text))
            break;
        if (auto kv = keyLine(line.text); kv && equalNoCase(kv->key, key)) {
            // Keep the line's own key spelling and line end; replace the text after "=".
            size_t eq = line.text.find('=');
            std::string out(content.substr(0, line.begin));
            out += line.text.substr(0, eq);
            out += "=";
            out += value;
            // Copies from the old line end onward. "Key = old" with CR LF, given the value "new",
            // becomes "Key =new" with the same CR LF.
            out += content.substr(line.begin + line.text.size());
            return out;
        }
        pos = line.next;
    }
    std::string out(content.substr(0, span->insertAt));
    // The text before insertAt lacks a line end just when the section's last line is also the
    // file's last and was left open.
    if (!out.empty() && !endsWithLineEnd(out))
        out += eol;
    out += entry + eol;
    out += content.substr(span->insertAt);
    return out;
}

// ---- File -----------------------------------------------------------------------------------

File::Signature File::signatureOf(const std::string &path) {
    struct stat st {};
    // A failed stat gives the default signature. Its size of -1 belongs to no real file, and
    // refresh reads it as "nothing there".
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

void File::refresh() {
    if (dirty_)
        return; // a batch holds changes not yet written: they win
    // Taken before the bytes are read: if the file changes in between, the next call sees a
    // different signature and reads again.
    const Signature now = signatureOf(path_);
    if (loaded_ && *loaded_ == now)
        return;
    // A file that cannot be read reads as empty, and is never written over.
    std::optional<std::string> bytes;
    if (now.size >= 0)
        bytes = common::readRegularFile(path_, kMaxFileSize, &unreadable_);
    else
        unreadable_.clear();
    content_ = bytes.value_or(std::string());
    if (bytes)
        unreadable_.clear();
    // Stored after a failed read as well, so unreadable_ stays in force until the signature
    // changes.
    loaded_ = now;
}

std::optional<std::string> File::read(std::string_view section, std::string_view key) {
    refresh();
    return readValue(content_, section, key);
}

common::FileResult File::write(std::string_view section, std::string_view key, std::string_view value) {
    refresh();
    // content_ is empty after a failed read, so going on would replace the whole file with a
    // single entry.
    if (!unreadable_.empty())
        return {false, false, unreadable_};
    auto updated = withValue(content_, section, key, value);
    if (!updated)
        return {false, false, "holds a line break or a character that cannot stand in its place"};
    if (*updated == content_)
        return {true, false, {}};
    content_ = std::move(*updated);
    dirty_ = true;
    // In a batch a refused entry is reported here at once, but a failure to write the disk shows
    // up in endBatch alone.
    return batchDepth_ > 0 ? common::FileResult{true, false, {}} : flush();
}

// Batches nest by count: after two beginBatch calls the first endBatch takes the depth from 2 to 1
// and returns, and the second writes. With no change pending it succeeds without touching the
// disk.
common::FileResult File::endBatch() {
    if (batchDepth_ > 0 && --batchDepth_ > 0)
        return {true, false, {}};
    return dirty_ ? flush() : common::FileResult{true, false, {}};
}

common::FileResult File::flush() {
    // Cleared even if the write then fails, as refresh returns early while it is set. A failure
    // thus drops the pending changes, and the next call reads the disk again.
    dirty_ = false;
    common::FileResult result = common::replaceFile(path_, content_, common::LinkPolicy::Follow, common::HardLinks::Keep);
    // What is kept is what the disk holds: read again next time after a failure.
    if (result)
        loaded_ = signatureOf(path_);
    else
        loaded_.reset();
    return result;
}

std::optional<std::string> read(const std::string &path, std::string_view section, std::string_view key) {
    // The temporary File has no open batch, so the write below reaches the disk before the object
    // is gone.
    return File(path).read(section, key);
}

common::FileResult write(const std::string &path, std::string_view section, std::string_view key,
                         std::string_view value) {
    return File(path).write(section, key, value);
}

} // namespace platform::ini
