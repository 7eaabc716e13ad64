// The reply log's list: single lines, each keeping the moment it arrived, with a context
// menu to copy, select, clear and save them, to show their time stamps and to capture the
// session, and a strip at its foot that says where the session is being captured.
//
// A line is shown with control characters below 32 written as \xNN, so that what the operator sees,
// copies and saves is one line for each line of the log; its own text stays as it came
// (a double click copies that into the command box).
#pragma once

#include <QListWidget>
#include <QStringList>
#include <cstdint>

class QAction;
class QLabel;

namespace console {

class ReplyLog : public QListWidget {
    Q_OBJECT
public:
    // The item data that holds the arrival time, in milliseconds since the epoch.
    static constexpr int StampRole = Qt::UserRole + 1;

    explicit ReplyLog(QWidget *parent = nullptr);

    QListWidgetItem *appendLine(const QString &text, int64_t msecsSinceEpoch);

    bool timeStampsShown() const;
    void setTimeStampsShown(bool shown);

    // The line as the log shows it: its time first when time stamps are shown.
    QString shownText(const QListWidgetItem *item) const;
    // The line as it is painted: shownText with byte 7F drawn as its control picture, one
    // column like the byte, so a dump keeps its columns and the byte is seen (a copy and a
    // saved log keep the byte itself).
    QString paintedText(const QListWidgetItem *item) const;
    // The shown lines, top to bottom: all of them or the selected ones.
    QStringList shownLines(bool selectedOnly) const;
    // The selected lines to the clipboard, one a line.
    void copySelection();

    // Where the session is captured; an empty path hides the strip.
    void showCapture(const QString &path);
    // The line's state above the log, in red ("Line lost: ..."); an empty text hides it.
    void showLineState(const QString &text, const QString &toolTip = {});

    // The menu's entries that the window acts on.
    QAction *saveAsAction() const { return saveAs_; }
    QAction *timeStampsAction() const { return timeStamps_; }
    QAction *captureAction() const { return capture_; }
    QAction *stopCaptureAction() const { return stopCapture_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCaptureStrip();
    void placeStrips();

    QAction *saveAs_ = nullptr;
    QAction *timeStamps_ = nullptr;
    QAction *capture_ = nullptr;
    QAction *stopCapture_ = nullptr;
    QLabel *captureStrip_ = nullptr;
    QString capturePath_;
    QLabel *lineStrip_ = nullptr;
    QString lineState_;
};

// Control characters (codes below 32) as \xNN; every other character as it is (a dump
// shows byte 7F as its character and keeps its 16 columns).
QString visibleLogText(const QString &text);

} // namespace console
