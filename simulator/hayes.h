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

// The modem at the far end. Bytes from the line go through feed(): what it does not take as
// commands comes back as data for the terminals (only while a call is online).
class Modem {
public:
    // Decides a dial: "CONNECT <baud>", "BUSY" or "NO CARRIER".
    using Dialler = std::function<std::string(const std::string &number)>;
    using HangUp = std::function<void()>;

    Modem(Dialler dialler, HangUp hangUp) : dialler_(std::move(dialler)), hangUp_(std::move(hangUp)) {}

    struct Output {
        std::string data;  // for the terminals
        std::string reply; // to send back on the line
    };
    Output feed(std::string_view bytes, Clock::time_point now);
    // The escape completes once the guard time after "+++" has passed in silence.
    Output tick(Clock::time_point now);

    bool online() const { return state_ == State::Online; }
    bool callUp() const { return state_ != State::Command; }

private:
    enum class State { Command, Online, OnlineCommand };
    std::string command(const std::string &line);

    Dialler dialler_;
    HangUp hangUp_;
    State state_ = State::Command;
    std::string line_;
    Clock::time_point lastByte_{};
    int pluses_ = 0; // of an escape in progress
    Clock::time_point plusesAt_{};
};

} // namespace hayes
} // namespace ostrelsim
