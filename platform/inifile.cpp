#include "platform/inifile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform::ini {
namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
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

Line lineAt(std::string_view content, size_t pos) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view text = content.substr(pos, end - pos);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return {pos, text, nl == std::string_view::npos ? content.size() : nl + 1};
}

std::optional<std::string_view> sectionName(std::string_view line) {
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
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
        SectionSpan span{pos, pos};
        while (pos < content.size()) {
            Line inner = lineAt(content, pos);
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

std::string lineEndOf(std::string_view content) {
    size_t nl = content.find('\n');
    return nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r' ? "\r\n" : "\n";
}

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

std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::string eol = lineEndOf(content);
    std::string entry = std::string(key) + "=" + std::string(value);
    auto span = findSection(content, section);
    if (!span) {
        std::string out(content);
        if (!out.empty() && out.back() != '\n')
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
            out += content.substr(line.begin + line.text.size());
            return out;
        }
        pos = line.next;
    }
    std::string out(content.substr(0, span->insertAt));
    if (!out.empty() && out.back() != '\n')
        out += eol;
    out += entry + eol;
    out += content.substr(span->insertAt);
    return out;
}

namespace {
std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

std::optional<std::string> read(const std::string &path, std::string_view section, std::string_view key) {
    return readValue(readAll(path), section, key);
}

bool write(const std::string &path, std::string_view section, std::string_view key, std::string_view value) {
    std::string updated = withValue(readAll(path), section, key, value);
    std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace platform::ini
