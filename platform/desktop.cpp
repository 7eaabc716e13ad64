/*
 * Decides where the program keeps its data, which time counts as now, which fonts make columns
 * line up, and where a second window opens beside its host. The data folder and the clock each
 * rest on one function-local static that a setter or a scoped override changes, so dataFolder and
 * pcClock look there first. formFixedFont builds on fixedFont, which measures its candidates once
 * per run. placeBesideOrBelow tries the four sides of the host at full size, then at a reduced
 * size, and at last settles for a place over the host.
 */
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {
// Empty means no override. setDataFolder has already put the slash at the end, so dataFolder can
// hand the value out unchanged.
QString &overriddenFolder() {
    static QString folder;
    return folder;
}

// An invalid time, which is what a default-constructed QDateTime holds, stands for the real clock.
QDateTime &fixedClock() {
    static QDateTime fixed;
    return fixed;
}

} // namespace

QDateTime pcClock() { return fixedClock().isValid() ? fixedClock() : QDateTime::currentDateTime(); }

void setPcClock(const QDateTime &fixed) { fixedClock() = fixed; }

// previous_ is taken before the new time is set, as the initializer list runs ahead of the body.
// Overrides nest if they end in the reverse order of their making: the inner one gives back the
// outer one's time.
FixedPcClock::FixedPcClock(const QDateTime &fixed) : previous_(fixedClock()) { fixedClock() = fixed; }

FixedPcClock::~FixedPcClock() { fixedClock() = previous_; }

DataFolderOverride::DataFolderOverride(const QString &folder) : previous_(overriddenFolder()) { setDataFolder(folder); }

// Assigns the saved value directly: it either has its slash already or is empty, which ends the
// override.
DataFolderOverride::~DataFolderOverride() { overriddenFolder() = previous_; }

namespace {
QString besideProgram(const char *relative) {
    const QString folder = QCoreApplication::applicationDirPath() + '/' + QLatin1String(relative);
    // cleanPath resolves the ".." steps, so /opt/app/bin/../share becomes /opt/app/share/. The
    // empty result for a folder that is not there is what dataFolder takes as the sign of a copy
    // that is not installed.
    return QFileInfo(folder).isDir() ? withSlash(QDir::cleanPath(folder)) : QString();
}
} // namespace

QString installedShareFolder() { return besideProgram(MOXTREL_SHAREDIR_FROM_BIN); }

QString installedLibraryFolder() { return besideProgram(MOXTREL_LIBDIR_FROM_BIN); }

QString dataFolder() {
    // Tested ahead of the static below, so an override works even after the folder was decided,
    // and the decided one returns when it ends.
    if (!overriddenFolder().isEmpty())
        return overriddenFolder();
    // Runs on the first call that finds no override, and the answer then holds for the rest of the
    // run. The application object and its names must be set up by then, since both paths are
    // derived from them.
    static const QString decided = [] {
        // Root may write to /usr/bin: an installed copy never keeps settings there.
        QString own = QCoreApplication::applicationDirPath();
        if (QFileInfo(own).isWritable() && installedShareFolder().isEmpty())
            return withSlash(own);
        QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(config);
        return withSlash(config);
    }();
    return decided;
}

void setDataFolder(const QString &folder) { overriddenFolder() = folder.isEmpty() ? QString() : withSlash(folder); }

QString withSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString homeFolder() { return withSlash(QDir::homePath()); }

QString documentsFolder() {
    QString folder = withSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // A lone slash is what withSlash makes of the empty path Qt gives when it knows no such
    // location. Comparing as QDir keeps a trailing slash from making the home folder look
    // different.
    if (folder == QStringLiteral("/") || QDir(folder) == QDir(QDir::homePath()))
        folder = homeFolder() + QStringLiteral("Documents/");
    return folder;
}

bool hasOneAdvance(const QFont &font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Without this test a font whose characters all measure zero would pass as lining up.
    if (advance <= 0)
        return false;
    for (char c = ' '; c <= '~'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) != advance)
            return false;
    return true;
}

QFont fixedFont() {
    // Fontconfig's "monospace" may be a font it does not flag as fixed pitch, or no
    // monospaced font at all: what counts is that dump columns line up, so the advances
    // are measured, at the small size the main window uses, where rounding bites first.
    static const QString family = [] {
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const auto lineUp = [](QFont font) {
            font.setPixelSize(kFormFontPixels);
            return hasOneAdvance(font);
        };
        // An empty family means "keep the system font". The same value comes back at the end when
        // no installed font lines up either.
        if (lineUp(system))
            return QString();
        for (const char *name : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "FreeMono"}) {
            const QFont candidate(QString::fromLatin1(name));
            // Qt puts another font in place of a family that is not installed, so the resolved
            // name must equal the one asked for, or the substitute would be measured under the
            // wrong name.
            if (QFontInfo(candidate).family() == QLatin1String(name) && lineUp(candidate))
                return QString::fromLatin1(name);
        }
        const QStringList families = QFontDatabase::families();
        for (const QString &name : families)
            if (QFontDatabase::isFixedPitch(name) && lineUp(QFont(name)))
                return name;
        return QString();
    }();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!family.isEmpty()) {
        font.setFamily(family);
        font.setStyleHint(QFont::TypeWriter);
    }
    // The control pictures (U+2400 to U+2421) that few fixed-pitch fonts have come from a
    // fixed-pitch font that has them, one column wide, before any other the system offers.
    static const QString pictures = [] {
        const QFont freeMono(QStringLiteral("FreeMono"));
        return QFontInfo(freeMono).family() == QLatin1String("FreeMono") ? QStringLiteral("FreeMono") : QString();
    }();
    // The resolved family goes first, so ordinary characters still come from the font chosen above
    // and the second serves for glyphs the first lacks.
    if (!pictures.isEmpty())
        font.setFamilies({QFontInfo(font).family(), pictures});
    return font;
}

QFont formFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kFormFontPixels);
    return font;
}

QFont formFixedFont() {
    QFont font = fixedFont();
    font.setPixelSize(kFormFontPixels);
    return font;
}

namespace {
enum class Side { Below, Right, Above, Left };

// The room of the screen on one side of the host.
QRect strip(Side side, const QRect &host, const QRect &screen) {
    switch (side) {
    case Side::Below:
        // QRect's bottom is the last row inside, hence the + 1: a host at y = 100 and 300 high has
        // its bottom at 399, and the room starts at 400.
        return QRect(QPoint(screen.left(), host.bottom() + 1), screen.bottomRight()).intersected(screen);
    case Side::Right:
        return QRect(QPoint(host.right() + 1, screen.top()), screen.bottomRight()).intersected(screen);
    case Side::Above:
        return QRect(screen.topLeft(), QPoint(screen.right(), host.top() - 1)).intersected(screen);
    case Side::Left:
        return QRect(screen.topLeft(), QPoint(host.left() - 1, screen.bottom())).intersected(screen);
    }
    return {};
}

// The low bound wins if the two cross, so the left or top edge stays in the room.
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A window of that size in the room, lined up with the host's nearest edge.
QRect placeIn(Side side, QSize size, const QRect &host, const QRect &room) {
    QPoint at;
    switch (side) {
    case Side::Below:
        at = {host.left(), room.top()};
        break;
    case Side::Right:
        at = {room.left(), host.top()};
        break;
    case Side::Above:
        at = {host.left(), room.bottom() - size.height() + 1};
        break;
    case Side::Left:
        at = {room.right() - size.width() + 1, host.top()};
        break;
    }
    // With the host at x = 900, a window 300 wide and a room from 0 to 999, x becomes min(900, 999
    // - 300 + 1) = 700, and the right edges meet.
    at.setX(clampInto(at.x(), room.left(), room.right() - size.width() + 1));
    at.setY(clampInto(at.y(), room.top(), room.bottom() - size.height() + 1));
    return QRect(at, size);
}

bool holds(const QRect &room, QSize size) {
    return room.isValid() && size.width() <= room.width() && size.height() <= room.height();
}
} // namespace

QRect placeBesideOrBelow(QSize size, const QRect &host, const QRect &screen, QSize least) {
    constexpr Side kOrder[] = {Side::Below, Side::Right, Side::Above, Side::Left};
    // The first side with room wins, not the largest. On a 1000 by 800 screen at 0,0 with a 400 by
    // 300 host at 100,100, a 300 by 200 window goes below, to 100,400.
    for (Side side : kOrder)
        if (const QRect room = strip(side, host, screen); holds(room, size))
            return placeIn(side, size, host, room);
    std::optional<QRect> roomiest;
    for (Side side : kOrder) {
        const QRect room = strip(side, host, screen);
        const QSize smaller = size.boundedTo(room.size());
        if (!room.isValid() || smaller.width() < least.width() || smaller.height() < least.height())
            continue;
        const QRect place = placeIn(side, smaller, host, room);
        // On that screen a 600 by 500 window fits nowhere whole. Below it would keep 600 by 400
        // (240000), to the right 500 by 500 (250000), so it goes right, to 500,100, if `least`
        // allows. Equal areas keep the earlier side.
        if (!roomiest || place.width() * place.height() > roomiest->width() * roomiest->height())
            roomiest = place;
    }
    if (roomiest)
        return *roomiest;
    // `least` no longer counts here: the size is cut down to the screen alone.
    const QSize smaller = size.boundedTo(screen.size());
    return QRect(QPoint(clampInto(host.left(), screen.left(), screen.right() - smaller.width() + 1),
                        screen.bottom() - smaller.height() + 1),
                 smaller);
}

} // namespace platform
