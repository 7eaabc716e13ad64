#include "console/variables.h"

#include "common/pcfile.h"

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

// The lines of a symbol file without their line ends; nothing when it is not a regular file.
QStringList symbolFileLines(const QString &path) {
    const auto bytes = common::readRegularFile(QFile::encodeName(path).toStdString(), kSymbolFileLimit);
    if (!bytes)
        return {};
    QStringList lines = QString::fromLatin1(bytes->data(), static_cast<qsizetype>(bytes->size())).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        while (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

QStringList readVariableList(const QString &folder) {
    QStringList entries;
    for (const QString &line : symbolFileLines(folderWithSlash(folder) + QStringLiteral("Symb2.HEX"))) {
        // "#60", the address, two skipped characters, the name and two closing characters.
        if (!line.startsWith(QLatin1String("#60")) || line.size() < 11)
            continue;
        entries << line.mid(3, 4) + QStringLiteral("  ") + line.mid(9, line.size() - 11);
    }
    for (const QString &line : symbolFileLines(folderWithSlash(folder) + QStringLiteral("Vars.nam"))) {
        if (line.trimmed().isEmpty())
            continue;
        entries << line.left(4) + QStringLiteral("  ") + line.mid(5);
    }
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
