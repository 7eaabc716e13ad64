// The terminal link library's side of a real line: a serial device (or pseudo-terminal)
// carrying the framed protocol to the terminals, with retries and time-outs.
#pragma once

#include "simulator/remotecall.h"
#include "simulator/wire.h"

#include <memory>
#include <optional>
#include <string>

namespace ostrelsim {

class SerialLine {
public:
    // The device set to the baud rate, parity and data bits of InitCOMM's parity code;
    // nothing when it cannot be opened or set.
    static std::shared_ptr<SerialLine> open(const std::string &device, int baud, int parity);
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // One call at the terminal at `address`. A request without an answer is sent again;
    // nothing once the line has been silent for `timeOutSeconds`.
    std::optional<remote::Answer> call(uint8_t address, const remote::Request &request, double timeOutSeconds);

    double byteSeconds() const { return byteSeconds_; }

private:
    SerialLine(int fd, double byteSeconds) : fd_(fd), byteSeconds_(byteSeconds) {}
    bool send(const std::string &bytes);

    int fd_;
    double byteSeconds_;
    uint8_t sequence_ = 0;
    wire::Reader reader_;
};

// The device of COM n when MOXTREL_COM<n> names one; the in-process line otherwise.
std::optional<std::string> comDevice(int port);

class Call;

// A caller's output buffer and its capacity with the zero.
struct CallerBuffer {
    char *data;
    size_t capacity;
};

// Runs the call at the far end of the channel's real line, the world released meanwhile,
// and gives its result (its error number set, the buffers written as the far end wrote
// them); nothing while the channel is the in-process line.
std::optional<int32_t> overRealLine(Call &call, remote::Request request, std::initializer_list<CallerBuffer> out = {});

} // namespace ostrelsim
