#include "variables/variables.h"

#include "common/safefile.h"

#include <QFile>

namespace console {

namespace {

// Symbol files of a terminal program are a few hundred kilobytes at most.
constexpr size_t kSymbolFileLimit = 8 * 1024 * 1024;

QString folderWithSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

// Calls `use` with each line of a symbol file, without its line end; nothing when it is
// not a regular file. The lines are views into the file's bytes: no copy of each.
template <typename Use> void forEachLine(const QString &path, Use use) {
    const auto bytes = common::readRegularFile(QFile::encodeName(path).toStdString(), kSymbolFileLimit);
    if (!bytes)
        return;
    const std::string_view all(*bytes);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        use(line);
    }
}

QString entry(std::string_view address, std::string_view name) {
    QString text;
    text.reserve(static_cast<qsizetype>(address.size() + 2 + name.size()));
    text += QLatin1StringView(address.data(), static_cast<qsizetype>(address.size()));
    text += QLatin1StringView("  ");
    text += QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
    return text;
}

bool blank(std::string_view line) {
    // White space as the toolkit sees it in 8-bit text, the no-break space included.
    return line.find_first_not_of(" \t\n\v\f\r\x85\xa0") == std::string_view::npos;
}

} // namespace

QStringList readVariableList(const QString &folder) {
    QStringList entries;
    forEachLine(folderWithSlash(folder) + QStringLiteral("Symb2.HEX"), [&](std::string_view line) {
        // "#60", the address, two skipped characters, the name and two closing characters.
        if (line.size() >= 11 && line.starts_with("#60"))
            entries << entry(line.substr(3, 4), line.substr(9, line.size() - 11));
    });
    forEachLine(folderWithSlash(folder) + QStringLiteral("Vars.nam"), [&](std::string_view line) {
        if (!blank(line))
            entries << entry(line.substr(0, 4), line.size() > 5 ? line.substr(5) : std::string_view());
    });
    return entries;
}

QString ShortPath(const QString &text) {
    if (text.size() < 27)
        return text;
    QString tail = text;
    if (tail.endsWith('/'))
        tail.chop(1);
    if (tail.lastIndexOf('/') < 0)
        return text;
    return text.left(3) + QStringLiteral("...") + tail.mid(tail.lastIndexOf('/'));
}

} // namespace console
