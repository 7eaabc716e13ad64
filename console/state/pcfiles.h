// What the console's file calls share, with a window or without: PC paths as the link
// library takes them, the file list's lines and the note on replaced links.
#pragma once

#include "common/numbers.h"
#include "state/settings.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace console {

// ListFiles's buffer: 8192 blanks. Lines of the file list: `count` records of 16
// characters, 15 of each shown; never more records than the buffer holds, whatever count
// the library reports.
constexpr size_t kListBufferLength = 8192;
inline QStringList fileListLines(std::string_view buffer, int32_t count) {
    constexpr size_t kRecordLength = 16;
    constexpr qsizetype kShownLength = 15;
    const size_t records = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), buffer.size() / kRecordLength);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(records));
    for (size_t i = 0; i < records; ++i)
        lines.append(fromLibraryText(buffer.substr(i * kRecordLength, kShownLength)));
    return lines;
}

// PC paths go to the library in the file system's encoding, terminal names as Latin-1.
inline QByteArray pcPath(const QString &path) { return QFile::encodeName(path); }

// Said when an output we replaced had other hard links (common::FileResult::linksLeft).
inline QString linksLeftNote(const QString &path) {
    return QStringLiteral("%1 had other links: it was replaced as a new file, and those links keep the old text.")
        .arg(path);
}

} // namespace console
