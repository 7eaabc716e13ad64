// Small desktop facts the windows need: where the program keeps its data, the
// fixed-pitch font, sizes in twips (serial ports: serialports.h).
#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

class QFont;

namespace platform {

// The folder of the settings file and other program data, ending with "/": the
// program's own folder, or the per-user configuration folder when that one is not
// writable or the program is an installed copy (even one root may write to). Decided
// once; tests point it elsewhere with setDataFolder.
QString dataFolder();
void setDataFolder(const QString &folder);
// While one lives, dataFolder() is `folder` (a test's own); the one before comes back after.
class DataFolderOverride {
public:
    explicit DataFolderOverride(const QString &folder);
    ~DataFolderOverride();
    DataFolderOverride(const DataFolderOverride &) = delete;
    DataFolderOverride &operator=(const DataFolderOverride &) = delete;

private:
    QString previous_;
};

// An installed copy's shared files (its world files), ending with "/", found from the
// program's own folder; empty when the program runs where it was built.
QString installedShareFolder();
// The folder an installed copy keeps its link libraries and control plugin in, ending
// with "/"; empty when the program runs where it was built.
QString installedLibraryFolder();

// A folder's path ending with "/", so a name can be put after it.
QString withSlash(QString folder);

// The user's home folder, ending with "/": stands where the original used "C:\".
QString homeFolder();
// The user's documents folder, ending with "/": the home folder's "Documents" when the
// desktop names no other (or names the home folder itself).
QString documentsFolder();

// The system's fixed-pitch font, or, where its characters do not all have one advance,
// an installed font whose characters do, so dumps and listings line up on any machine.
QFont fixedFont();
// True when every printable ASCII character of the font has the same advance.
bool hasOneAdvance(const QFont &font);

// The fonts of a window laid out at a fixed size in pixels: the system's general and
// fixed-pitch fonts at 12 pixels (9 points on a common screen), whatever size the desktop
// sets, so every caption and a whole memory dump line fit the places drawn for them.
inline constexpr int kFormFontPixels = 12;
QFont formFont();
QFont formFixedFont();

// The PC's local date and time, read here only, so a test can fix it with setPcClock
// (an invalid time goes back to the real clock).
QDateTime pcClock();
void setPcClock(const QDateTime &fixed);
// While one lives, pcClock() answers `fixed`; the clock before comes back after.
class FixedPcClock {
public:
    explicit FixedPcClock(const QDateTime &fixed);
    ~FixedPcClock();
    FixedPcClock(const FixedPcClock &) = delete;
    FixedPcClock &operator=(const FixedPcClock &) = delete;

private:
    QDateTime previous_;
};

// Where a window of `size` (its frame) opens next to its host window `host` (the host's
// frame) on a screen's free room `screen`: wholly on the screen and clear of the host, below
// it when there is room, else to its right, above it or to its left, aligned with the
// host's edge as far as the screen allows. When the whole size fits in none of them, the
// window is made smaller, down to `least`, in the roomiest of them; when even that fits
// nowhere it opens over the host at the screen's bottom, as large as the screen allows, and
// the caller keeps it in front of the host. Returns the frame's place and size.
QRect placeBesideOrBelow(QSize size, const QRect &host, const QRect &screen, QSize least);

// Sizes given in 1/1440 inch.
constexpr int twipsToPixels(int twips) { return twips / 15; }
constexpr int pixelsToTwips(int pixels) { return pixels * 15; }

} // namespace platform
