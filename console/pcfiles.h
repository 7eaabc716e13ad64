// What the main window's file handlers share: PC paths as the link library takes them and
// the timing of file calls. Internal to the console.
#pragma once

#include "common/numbers.h"
#include "console/settings.h"
#include "platform/uiservices.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace console {

// A call's elapsed seconds in the window's elapsed-time label: "###.##" for the file calls,
// two digits before the point for the commands.
inline void showElapsed(QLabel *elapsed, double seconds, common::ElapsedPattern pattern) {
    elapsed->setText(QString::fromStdString(common::elapsedText(seconds, pattern)));
}

// One call, timed into the label.
template <typename Call>
int32_t timedCall(QLabel *elapsed, Call call, common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    QElapsedTimer clock;
    clock.start();
    const int32_t result = call();
    showElapsed(elapsed, static_cast<double>(clock.nsecsElapsed()) / 1e9, pattern);
    return result;
}

// The same under the busy cursor.
template <typename Call>
int32_t busyTimedCall(QLabel *elapsed, Call call, common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    platform::BusyCursor busy;
    return timedCall(elapsed, std::move(call), pattern);
}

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
