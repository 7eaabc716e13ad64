// What the main window's file handlers share: PC paths as the link library takes them and
// the timing of file calls. Internal to the console.
#pragma once

#include "common/numbers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QString>
#include <cstdint>

namespace console {

// The timing pattern of the file calls: the elapsed seconds as "###.##".
template <typename Call> int32_t timedCall(QLabel *elapsed, Call call) {
    QElapsedTimer clock;
    clock.start();
    const int32_t result = call();
    elapsed->setText(QString::fromStdString(common::elapsedText(
        static_cast<double>(clock.nsecsElapsed()) / 1e9, common::ElapsedPattern::NoLeadingZero)));
    return result;
}

// PC paths go to the library in the file system's encoding, terminal names as Latin-1.
inline QByteArray pcPath(const QString &path) { return QFile::encodeName(path); }

// Said when an output we replaced had other hard links (common::FileResult::linksLeft).
inline QString linksLeftNote(const QString &path) {
    return QStringLiteral("%1 had other links: it was replaced as a new file, and those links keep the old text.")
        .arg(path);
}

} // namespace console
