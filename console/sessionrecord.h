// The session's record, at one place: every signal of the session becomes its capture line
// (the window's capture file, or a script run's --log) and a failed call its reply-log line.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace session {
class Session;
struct CallResult;
} // namespace session

namespace console {

class CaptureFile;
class StampClock;
enum class CaptureKind : char;

class SessionRecord final : public QObject {
public:
    SessionRecord(session::Session &session, CaptureFile &file, StampClock &clock);

    // A write failed and the capture closed: its path and the reason.
    void onCaptureStopped(std::function<void(const QString &path, const QString &reason)> stopped) {
        stopped_ = std::move(stopped);
    }
    // The reply log's line of a failed terminal-link call, and where it goes.
    void onFailureLine(std::function<void(const QString &line)> line) { failureLine_ = std::move(line); }
    // The reply log's line of the line's own news: its device lost, and back.
    void onLineNote(std::function<void(const QString &line)> line) { lineNote_ = std::move(line); }
    // "SendCommand(BOGUS) -1: Command not recognised"; GetError's own failure as "GetError -1".
    static QString failureLine(const session::CallResult &call, const QString &argument);
    // "Command not recognised", or "GetError -1" when GetError failed too.
    static std::string reason(const session::CallResult &call);

private:
    void write(int address, CaptureKind kind, std::string_view text);

    CaptureFile &file_;
    StampClock &clock_;
    std::function<void(const QString &, const QString &)> stopped_;
    std::function<void(const QString &)> failureLine_;
    std::function<void(const QString &)> lineNote_;
};

} // namespace console
