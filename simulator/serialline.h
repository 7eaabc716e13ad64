// The terminal link library's side of a real line: the framed protocol to the terminals,
// with retries and time-outs, over a carrier that moves the bytes (a serial device or
// pseudo-terminal, or UDP datagrams in mode 6).
#pragma once

#include "simulator/remotecall.h"
#include "simulator/wire.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrelsim {

// Where a datagram carrier sends: SetIPAddress, SetRemoteUDPPort and ChangeAdapter's address
// (empty: any local address).
struct Destination {
    std::string address;
    int port = 0;
    std::string adapter;
};

// What moves the frames' bytes. A stream carrier gives bytes as they come; a datagram
// carrier gives each datagram whole, and a frame never spans two of them.
class Carrier {
public:
    virtual ~Carrier() = default;
    // Points a datagram carrier at the far end before a call; false when it cannot send
    // there. A stream carrier has one far end and ignores it.
    virtual bool aim(const Destination &) { return true; }
    // False once the carrier has failed for good.
    virtual bool send(std::string_view bytes) = 0;
    // Waits up to `ms` milliseconds for what the far end sends; nothing when it stays silent.
    virtual std::vector<std::string> receive(int ms) = 0;
    virtual bool datagrams() const = 0;
    // The device itself has gone (unplugged, its far end closed): no use waiting on it.
    virtual bool lost() const { return false; }
    // Drops the modem's DTR line (a modem hangs up), where the device has one.
    virtual void dropDtr() {}
    // DTR low for a moment and up again: a modem hangs up, the port stays open. A
    // pseudo-terminal has no DTR: its lock is let go for that moment instead, which the
    // far end takes as the port closed.
    virtual void pulseDtr() {}
    // The modem's carrier (DCD) went away while a call was up, where the device tells it.
    virtual bool carrierLost() { return false; }
    // From now on carrier loss is watched (a call came up), or no longer.
    virtual void watchCarrier(bool) {}
    // Seconds a byte keeps the line busy.
    virtual double byteSeconds() const = 0;
};

// Why a call over a real line ended without an answer.
// Garbled: answers came but failed their check (or never decoded).
// NoCarrier: the modem reported its call ended (NO CARRIER, or DCD went low).
enum class LineFailure { None, Silence, Lost, Garbled, NoCarrier };

class RealLine {
public:
    explicit RealLine(std::unique_ptr<Carrier> carrier);
    // A modem call still up is ended by dropping DTR.
    ~RealLine();
    RealLine(const RealLine &) = delete;
    RealLine &operator=(const RealLine &) = delete;

    // One call at the terminal at `address`, its answer at most `answerLimit` bytes. A
    // request without an answer, or with frames of the answer missing, is sent again; the
    // call ends without an answer once the line has been silent for `timeOutSeconds`, and
    // in any case by the bound of callBound().
    std::optional<remote::Answer> call(uint8_t address, remote::Request request, double timeOutSeconds,
                                       size_t answerLimit, LineFailure *why = nullptr);

    Carrier &carrier() { return *carrier_; }
    // Forgets bytes half-read, after the line carried something other than frames.
    void clearInput() { reader_.clear(); }
    double byteSeconds() const { return carrier_->byteSeconds(); }
    uint32_t connection() const { return connection_; }
    bool modemCall = false; // a dial of this channel is up
    // Both libraries of a process may share the line: one call crosses it at a time. Held
    // by call(); a dial or a hang-up takes it too.
    std::mutex &turn() { return mutex_; }

private:
    std::optional<remote::Answer> exchange(uint8_t address, remote::Request request, double timeOutSeconds,
                                           size_t answerLimit);
    bool send(const std::string &bytes);

    std::unique_ptr<Carrier> carrier_;
    uint32_t connection_;
    uint8_t sequence_;
    wire::Reader reader_;
    // True when the modem's call ended: what the line carried outside frames (`outside`)
    // said so, or the device lost its carrier.
    bool carrierGone(std::string_view outside);

    LineFailure failure_ = LineFailure::None;
    std::string modemText_; // the end of what came outside frames, for a result spanning chunks
    std::mutex mutex_;
};

// The longest a call may take, counted from the end of its request's first sending: its
// time-out, three times the line time of the longest answer it may get (plus 1 ms a frame),
// and the line time of the request's resendings.
double callBound(double timeOutSeconds, size_t requestBytes, size_t answerLimit, double byteSeconds);

// The termios speed constant of a baud rate (B9600 …), B0 (0) for a rate without one.
unsigned termiosSpeed(int baud);

// The device, locked for this process alone, set raw to the baud rate, parity and data bits
// of InitCOMM's parity code, without flow control; its old settings come back when it is
// closed. Nothing when it cannot be opened or set, with the error number why.
std::unique_ptr<Carrier> openSerial(const std::string &device, int baud, int parity, int32_t &error);

// Keeps datagrams to the Ethernet line's rate, a byte a microsecond, after a burst of 16 KB:
// UDP has no flow control, and a long message sent at once overruns the receiver's socket
// buffer, so that it is lost, sent again and lost again.
class DatagramPacer {
public:
    void before(size_t bytes);

private:
    std::chrono::steady_clock::time_point next_{};
};

// A datagram socket's receive buffer made room for a long message (as much as the system
// allows).
void widenReceiveBuffer(int fd);

// A UDP socket on an address of this machine; the far end is set by aim().
std::unique_ptr<Carrier> openUdp();

// Mode 6 crosses UDP to a real box when MOXTREL_UDP is set (and not "0"); the in-process
// box otherwise.
bool udpWanted();

// The device COM n is mapped to (common::comDeviceOf); the in-process line when none.
std::optional<std::string> comDevice(int port);

// Whether two paths name one device (a link and the device it names alike).
bool sameDevice(const std::string &a, const std::string &b);

class Call;

// A caller's output buffer and its capacity with the zero.
struct CallerBuffer {
    char *data;
    size_t capacity;
};

// The far end's answer to a call over `line`, the world released meanwhile; nothing (and
// why) when none came. `answerExtra`: bytes the answer may carry beyond its buffers.
std::optional<remote::Answer> askLine(Call &call, const std::shared_ptr<RealLine> &line, uint8_t address,
                                      remote::Request request, double timeOut, size_t answerExtra, LineFailure &failure);

// The far end's answer to a call over the channel's real line (which must be open), the
// world released meanwhile; nothing when none came (the call's error set: no answer, or the
// line lost). `answerExtra`: bytes the answer may carry beyond its buffers (a file).
std::optional<remote::Answer> askRealLine(Call &call, remote::Request request, size_t answerExtra = 0);

// Runs the call at the far end of the channel's real line, the world released meanwhile,
// and gives its result (its error number set, the buffers written as the far end wrote
// them); nothing while the channel is the in-process line.
std::optional<int32_t> overRealLine(Call &call, remote::Request request, std::initializer_list<CallerBuffer> out = {});

} // namespace ostrelsim
