// A Hayes modem's dialogue on a real serial line (simulator/README.md, "Modem"): the library
// dials and hangs up with AT commands, and ostrel-termsim answers them as the modem at the
// far end. Between CONNECT and the escape the line carries frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ostrelsim {

class Carrier;

namespace hayes {

using Clock = std::chrono::steady_clock;

// Silence before and after "+++" that makes it an escape and not data (S12 = 50).
constexpr auto Guard = std::chrono::milliseconds(1000);

// DialNumber's results: 0 connected, -2 busy, -1 anything else.
struct DialResult {
    int32_t result = -1;
    int32_t baud = 0; // from "CONNECT <baud>"
};

// Sends the init text (when not empty) and "ATDT<number>", and waits up to `seconds` for
// the modem's verdict.
DialResult dial(Carrier &line, std::string_view init, std::string_view number, double seconds);
// The escape with its guard times, then "ATH0"; true once the modem said "OK" to both.
bool hangUp(Carrier &line);

// The modem at the far end, as a Hayes modem behaves: commands from "AT" to the S3 character
// (CR), echoed while E1, answered in words (V1) or numbers (V0), or not at all (Q1);
// ERROR for what it does not know; S-registers 0 to 12 (S2 the escape character, S3 to S5
// CR, LF and backspace, S12 the guard time in fiftieths of a second). Bytes from the line go
// through feed(): frames and, while a call is online, everything but the escape are data for
// the terminals, never commands.
class Modem {
public:
    // Decides a dial: "CONNECT <baud>", "BUSY" or "NO CARRIER".
    using Dialler = std::function<std::string(const std::string &number)>;
    using HangUp = std::function<void()>;

    Modem(Dialler dialler, HangUp hangUp) : dialler_(std::move(dialler)), hangUp_(std::move(hangUp)) { defaults(); }

    struct Output {
        std::string data;  // for the terminals
        std::string reply; // to send back on the line: echo and results
    };
    Output feed(std::string_view bytes, Clock::time_point now);
    // The escape completes once the guard time after "+++" has passed in silence.
    Output tick(Clock::time_point now);
    // DTR went low (the port was closed): the call ends.
    void dropDtr();

    bool online() const { return state_ == State::Online; }
    bool callUp() const { return state_ != State::Command; }

    static constexpr int Registers = 13;

private:
    enum class State { Command, Online, OnlineCommand };
    void defaults();
    void endCall();
    void lineByte(char b, Output &out);
    void commandByte(char b, Output &out);
    std::string command(const std::string &line);
    std::string result(int code, std::string_view words) const;
    Clock::duration guard() const { return std::chrono::milliseconds(20 * s_[12]); }

    Dialler dialler_;
    HangUp hangUp_;
    State state_ = State::Command;
    bool echo_ = true, verbose_ = true, quiet_ = false;
    int s_[Registers] = {};
    int selected_ = 0; // the S-register "?" reads
    std::string line_;
    std::string frame_; // what may be a frame, from its SOH on, in command state
    Clock::time_point lastByte_{};
    int pluses_ = 0; // of an escape in progress
    Clock::time_point plusesAt_{};
};

} // namespace hayes
} // namespace ostrelsim
