// Session capture: what was sent to the terminals, what came back and what failed, one
// event a line, for the record.
//
//   2026-12-15T16:18:51.123 T001 > MEM 0100
//   2026-12-15T16:18:51.170 T001 < MEM 0100 48454C4C4F...
//   2026-12-15T16:18:52.004 T001 ! SendCommand -1 No terminal at this address
//
// Local time with milliseconds, the terminal's address, the kind of event, then the bytes
// as the line carried them, with control bytes, bytes above 7E and "\" itself written as
// \xNN: a line is always one event and reads back to the same bytes. The file is opened
// for appending and each line goes to the system in one write, so a capture survives the
// program being killed and loses at most the line being written. Toolkit-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

enum class CaptureKind : char {
    Sent = '>',
    Received = '<',
    Failed = '!',
    Activity = '*', // a transfer, script run or load starting or ending
};

// "\x1B" for ESC, "\x5C" for "\"; printable ASCII stays as it is.
std::string escapeCaptureText(std::string_view bytes);

// The local time of a moment (milliseconds since the epoch): "2026-12-15T16:18:51.123".
std::string captureTimeText(int64_t msecsSinceEpoch);

// One whole line with its line end. An address outside 0..999 shows as "T---".
std::string captureLine(int64_t msecsSinceEpoch, int address, CaptureKind kind, std::string_view text);

// The wall clock in milliseconds, never going back: a clock set back keeps the last time
// until it has caught up, so the lines of a capture stay in order.
class StampClock {
public:
    int64_t now();

private:
    int64_t last_ = 0;
};

// The file a capture goes to, or a stream the caller owns (standard error).
class CaptureFile {
public:
    CaptureFile() = default;
    ~CaptureFile() { close(); }
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    // Opens the file for appending, creating it (0600) when it is not there. A symbolic
    // link, a FIFO, a device, a folder, another user's file or one others can write is
    // refused and nothing is opened; error() says why ("it is a symbolic link", "it belongs
    // to another user", "Permission denied"). A file that ends in the middle of a line gets
    // its line end first.
    bool open(const std::string &path);
    // Writes to a descriptor the caller keeps open; it is never closed here.
    void useStream(int fd, std::string name);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The file's path as given to open, or the stream's name.
    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }
    // The whole line in one write; on failure the capture is closed and error() says why
    // ("No space left on device"), and the part of the line that went is taken back.
    bool write(std::string_view line);

private:
    int fd_ = -1;
    bool owned_ = false;
    std::string path_;
    std::string error_;
};

} // namespace console
