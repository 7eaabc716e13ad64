#include "simulator/serialline.h"

#include "common/comdevice.h"
#include "simulator/linetime.h"
#include "simulator/world.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ostrelsim {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

unsigned termiosSpeed(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

namespace {

// Silence after which a request is sent again, besides the time of one full frame; it
// doubles at every resending for silence, so a slow far end is not flooded.
constexpr double ResendAfterSeconds = 0.25;
// Sendings of one request at most.
constexpr int MaxSendings = 8;
// A well-framed answer that does not decode, this often, ends the call: the far end does
// not speak the protocol.
constexpr int MaxBadAnswers = 3;
// An answer may take this many times its line time, and a millisecond a frame, before the
// call gives up on it.
constexpr double AnswerSlack = 3.0;
constexpr double FrameSlackSeconds = 0.001;

Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

class SerialCarrier : public Carrier {
public:
    SerialCarrier(int fd, const termios &old, double byteSeconds) : fd_(fd), old_(old), byteSeconds_(byteSeconds) {}
    ~SerialCarrier() override {
        // The settings an earlier program left come back; the lock goes with the descriptor.
        tcsetattr(fd_, TCSANOW, &old_);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }

    bool send(std::string_view bytes) override {
        size_t at = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (at < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                lost_ = errno == EIO || errno == ENXIO || errno == ENODEV;
                return false;
            }
            if (Clock::now() > deadline)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }

    std::vector<std::string> receive(int ms) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms);
        if (ready <= 0)
            return {};
        if (p.revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                return {std::string(buf, static_cast<size_t>(n))};
            if (n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV)
                lost_ = true;
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            lost_ = true;
        }
        return {};
    }

    bool datagrams() const override { return false; }
    bool lost() const override { return lost_; }
    double byteSeconds() const override { return byteSeconds_; }

    void dropDtr() override {
        int dtr = TIOCM_DTR;
        ::ioctl(fd_, TIOCMBIC, &dtr);
    }

private:
    int fd_;
    termios old_;
    double byteSeconds_;
    bool lost_ = false;
};

int32_t openError(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return NoDevice;
    case EACCES:
    case EPERM: return DeviceForbidden;
    case EBUSY: return PortBusy;
    default: return BadArgument;
    }
}

// Another program holding the port (a terminal program's lock) refuses it. A far end that
// looks whether the port is still held may hold the lock for an instant: try a few times.
bool lockPort(int fd) {
    for (int i = 0; i < 5; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return false;
}

} // namespace

std::optional<std::string> comDevice(int port) { return common::comDeviceOf(port); }

std::unique_ptr<Carrier> openSerial(const std::string &device, int baud, int parity, int32_t &error) {
    error = BadArgument;
    const speed_t speed = static_cast<speed_t>(termiosSpeed(baud));
    if (speed == B0)
        return nullptr;
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = openError(errno);
        return nullptr;
    }
    termios old{};
    if (!isatty(fd) || tcgetattr(fd, &old) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (!lockPort(fd)) {
        error = PortBusy;
        ::close(fd);
        return nullptr;
    }
    // Programs that do not lock are kept out by the terminal's own exclusive mode.
    ::ioctl(fd, TIOCEXCL);
    termios tio = old;
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // No flow control of either kind, whatever an earlier program left set.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // HUPCL: closing the port, also by a crash, drops DTR and so hangs up a modem.
    tio.c_cflag |= CLOCAL | CREAD | HUPCL | (parity == 1 || parity == 2 ? CS7 : CS8);
    if (parity != 0)
        tio.c_cflag |= PARENB | (parity == 1 || parity == 3 ? PARODD : 0);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    }
    // Stale input from the far end goes; what another writer already queued to send stays
    // on its way, as on a shared port.
    tcflush(fd, TCIFLUSH);
    const int bits = parity == 3 || parity == 4 ? 11 : 10;
    error = NoError;
    return std::make_unique<SerialCarrier>(fd, old, ostrelsim::byteSeconds(baud, bits));
}

RealLine::RealLine(std::unique_ptr<Carrier> carrier) : carrier_(std::move(carrier)) {
    // A fresh mark each time the channel opens: no answer of an earlier connection, and no
    // earlier connection's request at the far end, is ever taken for one of this one.
    std::random_device random;
    connection_ = static_cast<uint32_t>(random()) | 1u;
    sequence_ = static_cast<uint8_t>(random());
}

RealLine::~RealLine() {
    if (modemCall)
        carrier_->dropDtr();
}

bool RealLine::send(const std::string &bytes) {
    if (!carrier_->send(bytes))
        return false;
    // A pseudo-terminal or a socket takes bytes at any speed: keep the line's pace.
    pace(LineId::Terminal, static_cast<double>(bytes.size()) * carrier_->byteSeconds());
    return true;
}

double callBound(double timeOutSeconds, size_t requestBytes, size_t answerLimit, double byteSeconds) {
    const double answerFrames = static_cast<double>(answerLimit / wire::MaxPayload + 1);
    const double answerWire = (static_cast<double>(answerLimit) + answerFrames * wire::FrameOverhead) * byteSeconds;
    return std::max(timeOutSeconds, 0.1) + AnswerSlack * answerWire + answerFrames * FrameSlackSeconds +
           (MaxSendings - 1) * static_cast<double>(requestBytes) * byteSeconds;
}

std::optional<remote::Answer> RealLine::call(uint8_t address, remote::Request request, double timeOutSeconds,
                                             size_t answerLimit) {
    failure_ = LineFailure::Silence;
    request.connection = connection_;
    const uint8_t sequence = ++sequence_;
    const std::vector<std::string> frames = wire::encodeMessage(address, sequence, 0, remote::encode(request));
    size_t requestBytes = 0;
    for (const std::string &f : frames)
        requestBytes += f.size();
    const double byte = byteSeconds();
    const auto timeOut = toDuration(std::max(timeOutSeconds, 0.1));
    const auto frameTime = toDuration(static_cast<double>(wire::MaxPayload + wire::FrameOverhead) * byte);
    auto resendAfter = frameTime + toDuration(ResendAfterSeconds);
    // The answer's frames carry a check of their own: a message longer than the longest
    // answer this call may get is no answer to it.
    wire::Assembler assembler(answerLimit + 4);
    auto sendAll = [&] {
        for (const std::string &f : frames)
            if (!send(f)) {
                if (carrier_->lost())
                    failure_ = LineFailure::Lost;
                return false;
            }
        return true;
    };
    if (!sendAll())
        return std::nullopt;
    // Time counts from the request's end: a long request (a whole file) takes longer on the
    // wire than the time-out, and no terminal answers before it has it all.
    auto lastHeard = Clock::now();
    // The hard end of the call: the time-out, moved on only by answer bytes not heard before
    // (at most the longest answer's) and by resendings, so no far end keeps it for ever.
    auto deadline = lastHeard + timeOut;
    auto credit = toDuration(callBound(0, 0, answerLimit + 4, byte) - 0.1);
    auto resendAt = lastHeard + resendAfter;
    int sendings = 1;
    int badAnswers = 0;
    while (true) {
        auto now = Clock::now();
        if (now - lastHeard > timeOut || now >= deadline)
            return std::nullopt;
        const Clock::time_point until = std::min({resendAt, lastHeard + timeOut, deadline});
        const int ms = static_cast<int>(
            std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1));
        bool again = false;
        for (const std::string &chunk : carrier_->receive(ms)) {
            // A datagram holds whole frames: nothing of one carries over to the next.
            if (carrier_->datagrams())
                reader_.clear();
            reader_.feed(chunk);
            while (auto frame = reader_.next()) {
                if (!(frame->kind & wire::Reply) || frame->address != address || frame->sequence != sequence)
                    continue; // an echo, or a late answer to an earlier request
                lastHeard = Clock::now();
                resendAt = lastHeard + resendAfter;
                const wire::Assembler::Added added = assembler.add(*frame);
                if (added.fresh && credit > Clock::duration::zero()) {
                    const auto more = std::min(credit, toDuration(AnswerSlack * static_cast<double>(added.fresh + wire::FrameOverhead) * byte +
                                                                  FrameSlackSeconds));
                    deadline += more;
                    credit -= more;
                }
                std::optional<remote::Answer> answer;
                if (added.whole)
                    answer = remote::decodeAnswer(*added.whole);
                if (answer && answer->connection == connection_) {
                    failure_ = LineFailure::None;
                    return answer;
                }
                if (added.bad || (added.whole && !answer)) {
                    if (++badAnswers >= MaxBadAnswers)
                        return std::nullopt;
                    again = true;
                }
                // Frames of the answer were lost: the far end sends it all again.
                if (added.gaps)
                    again = true;
            }
        }
        if (carrier_->lost()) {
            failure_ = LineFailure::Lost;
            return std::nullopt;
        }
        now = Clock::now();
        if (!again && now >= resendAt) {
            again = true;
            resendAfter *= 2;
        }
        if (again && sendings < MaxSendings) {
            assembler.restart();
            const auto before = Clock::now();
            if (!sendAll())
                return std::nullopt;
            ++sendings;
            // Its own time on the wire is no silence of the far end.
            deadline += Clock::now() - before;
            lastHeard = std::max(lastHeard, before) + (Clock::now() - before);
            resendAt = Clock::now() + resendAfter;
        } else if (again) {
            resendAt = deadline; // nothing more to send: wait out what may still come
        }
    }
}

} // namespace ostrelsim
namespace ostrelsim {

std::optional<remote::Answer> askRealLine(Call &call, remote::Request request, size_t answerExtra) {
    const Library &lib = call.world().lib;
    std::shared_ptr<RealLine> line = lib.realLine;
    request.device = static_cast<uint8_t>(lib.channel.device);
    if (!line->carrier().aim(Destination{lib.targetAddress, lib.remotePort, lib.adapterAddress})) {
        call.fail(NoAnswer);
        return std::nullopt;
    }
    const double timeOut = lib.channel.device == 6 ? lib.winSockTimeOut : lib.rs232TimeOut;
    const uint8_t address = static_cast<uint8_t>(lib.channel.address);
    // The longest answer this call can get: its result, error and each buffer written full.
    size_t answerLimit = 16 + answerExtra;
    for (const remote::OutBuffer &b : request.buffers)
        answerLimit += 5 + b.capacity;
    std::optional<remote::Answer> answer;
    LineFailure failure = LineFailure::None;
    call.unlocked([&] {
        answer = line->call(address, std::move(request), timeOut, answerLimit);
        failure = line->failure();
    });
    if (!answer)
        call.fail(failure == LineFailure::Lost ? LineLost : NoAnswer);
    return answer;
}

std::optional<int32_t> overRealLine(Call &call, remote::Request request, std::initializer_list<CallerBuffer> out) {
    const Library &lib = call.world().lib;
    if (!lib.realLine || !lib.channel.open)
        return std::nullopt;
    for (const CallerBuffer &b : out)
        request.buffers.push_back(remote::OutBuffer{static_cast<uint32_t>(std::min<size_t>(b.capacity, remote::MaxBuffer)),
                                                    b.data && b.capacity > 1 ? b.data[0] : '-'});
    std::optional<remote::Answer> answer = askRealLine(call, std::move(request));
    if (!answer)
        return -1;
    size_t i = 0;
    for (const CallerBuffer &b : out) {
        if (i < answer->buffers.size() && answer->buffers[i] && b.data)
            writeText(b.data, b.capacity, *answer->buffers[i]);
        ++i;
    }
    call.world().lib.errorNumber = answer->error;
    return answer->result;
}

} // namespace ostrelsim
