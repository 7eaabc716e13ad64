#include "simulator/serialline.h"
#include "simulator/linetime.h"
#include "simulator/world.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ostrelsim {

namespace {

using Clock = std::chrono::steady_clock;

// B0 stands for a rate not listed here and makes openSerial refuse; as a real setting it would
// hang up the line.
speed_t speedOf(int baud) {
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

// Silence after which a request is sent again, besides the time of the frames themselves.
constexpr double ResendAfterSeconds = 0.25;

// Owns the descriptor and closes it at the end. The descriptor is non-blocking, so reads and
// writes return at once and the waiting is done in poll.
class SerialCarrier : public Carrier {
public:
    SerialCarrier(int fd, double byteSeconds) : fd_(fd), byteSeconds_(byteSeconds) {}
    ~SerialCarrier() override { ::close(fd_); }

    bool send(std::string_view bytes) override {
        size_t at = 0;
        // The two seconds cover the whole text, not each write, and are looked at only when the
        // device takes nothing.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (at < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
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
        if (ready > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                return {std::string(buf, static_cast<size_t>(n))};
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) {
            // The far end is gone: wait out the time-out as for silence.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return {};
    }

    bool datagrams() const override { return false; }
    double byteSeconds() const override { return byteSeconds_; }

private:
    int fd_;
    double byteSeconds_;
};

} // namespace

std::optional<std::string> comDevice(int port) {
    if (port < 1 || port > 255)
        return std::nullopt;
    const std::string name = "MOXTREL_COM" + std::to_string(port);
    const char *device = std::getenv(name.c_str());
    if (!device || !*device)
        return std::nullopt;
    return std::string(device);
}

std::unique_ptr<Carrier> openSerial(const std::string &device, int baud, int parity) {
    const speed_t speed = speedOf(baud);
    if (speed == B0)
        return nullptr;
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a modem's carrier signal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    termios tio{};
    // Until the SerialCarrier exists nobody else owns fd, so each failure from here on must close
    // it.
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Must come before the flags below, because it sets eight data bits and no parity itself.
    cfmakeraw(&tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    // Parity code 0 is eight bits without parity, 1 is seven bits odd, 2 seven even, 3 eight odd
    // and 4 eight even.
    tio.c_cflag |= CLOCAL | CREAD | (parity == 1 || parity == 2 ? CS7 : CS8);
    if (parity != 0)
        tio.c_cflag |= PARENB | (parity == 1 || parity == 3 ? PARODD : 0);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    // Start, eight data, parity and stop make 11; seven data bits with parity, or eight without,
    // make 10.
    const int bits = parity == 3 || parity == 4 ? 11 : 10;
    return std::make_unique<SerialCarrier>(fd, ostrelsim::byteSeconds(baud, bits));
}

bool RealLine::send(const std::string &bytes) {
    if (!carrier_->send(bytes))
        return false;
    // A pseudo-terminal or a socket takes bytes at any speed: keep the line's pace.
    pace(LineId::Terminal, static_cast<double>(bytes.size()) * carrier_->byteSeconds());
    return true;
}

// Two clocks run here: resendAt repeats the request, lastHeard ends the call. With a frame time of
// 0.4 s and a time-out of 1 s, a silent terminal gets the request at 0, 0.4 and 0.8 s, sending
// time aside, and the call gives up at 1 s. Each matching reply frame puts both clocks back.
std::optional<remote::Answer> RealLine::call(uint8_t address, const remote::Request &request,
                                             double timeOutSeconds) {
    // Repeats keep this number, so a late answer to the first copy still counts, while answers to
    // earlier calls are dropped. It wraps from 255 to 0.
    const uint8_t sequence = ++sequence_;
    const std::vector<std::string> frames = wire::encodeMessage(address, sequence, 0, remote::encode(request));
    const auto timeOut = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(timeOutSeconds, 0.1)));
    // The line time of one largest frame is included because a frame counts as heard only once it
    // is complete; a shorter wait would repeat the request into an answer still arriving.
    const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(wire::MaxPayload + wire::FrameOverhead) * byteSeconds() + ResendAfterSeconds));
    wire::Assembler assembler;
    auto lastHeard = Clock::now();
    bool sentOnce = false;
    while (true) {
        for (const std::string &f : frames)
            if (!send(f))
                return std::nullopt;
        // Silence counts from the request's end: a long request (a whole file) takes longer
        // on the wire than the time-out, and no terminal answers before it has it all.
        if (!sentOnce)
            lastHeard = Clock::now();
        sentOnce = true;
        auto resendAt = Clock::now() + frameTime;
        bool resend = false;
        while (!resend) {
            const auto now = Clock::now();
            if (now - lastHeard > timeOut)
                return std::nullopt;
            const Clock::time_point until = std::min(resendAt, lastHeard + timeOut);
            // At least 1 ms, since a rest below a millisecond rounds down to 0 and the loop would
            // spin without waiting.
            const int ms = static_cast<int>(
                std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()));
            for (const std::string &chunk : carrier_->receive(ms)) {
                // A datagram holds whole frames: nothing of one carries over to the next.
                if (carrier_->datagrams())
                    reader_.clear();
                reader_.feed(chunk);
                while (auto frame = reader_.next()) {
                    if (!(frame->kind & wire::Reply) || frame->address != address || frame->sequence != sequence)
                        continue; // an echo, or a late answer to an earlier request
                    lastHeard = Clock::now();
                    resendAt = lastHeard + frameTime;
                    // A complete message that does not decode is passed over, and the wait goes on
                    // until the next repeat.
                    if (auto whole = assembler.add(*frame))
                        if (auto answer = remote::decodeAnswer(*whole))
                            return answer;
                }
            }
            if (Clock::now() >= resendAt)
                resend = true;
        }
        assembler.reset();
    }
}

} // namespace ostrelsim

namespace ostrelsim {

std::optional<int32_t> overRealLine(Call &call, remote::Request request, std::initializer_list<CallerBuffer> out) {
    const Library &lib = call.world().lib;
    // This copy of the pointer keeps the line alive while the world is unlocked, even if the
    // library's own pointer is replaced meanwhile.
    std::shared_ptr<RealLine> line = lib.realLine;
    if (!line || !lib.channel.open)
        return std::nullopt;
    request.device = static_cast<uint8_t>(lib.channel.device);
    // The capacity is capped because decodeRequest refuses more than MaxBuffer. The buffer's first
    // character goes along as filler; a buffer with room for the zero alone sends '-'.
    for (const CallerBuffer &b : out)
        request.buffers.push_back(remote::OutBuffer{static_cast<uint32_t>(std::min<size_t>(b.capacity, remote::MaxBuffer)),
                                                    b.data && b.capacity > 1 ? b.data[0] : '-'});
    if (!line->carrier().aim(Destination{lib.targetAddress, lib.remotePort, lib.adapterAddress}))
        return call.fail(NoAnswer);
    // The time-out and the address are copied out now, as the world must not be read while it is
    // unlocked.
    const double timeOut = lib.channel.device == 6 ? lib.winSockTimeOut : lib.rs232TimeOut;
    const uint8_t address = static_cast<uint8_t>(lib.channel.address);
    std::optional<remote::Answer> answer;
    call.unlocked([&] { answer = line->call(address, request, timeOut); });
    if (!answer)
        return call.fail(NoAnswer);
    size_t i = 0;
    for (const CallerBuffer &b : out) {
        // Buffers match by position; one the far end left untouched, or did not mention, keeps the
        // caller's bytes.
        if (i < answer->buffers.size() && answer->buffers[i] && b.data)
            writeText(b.data, b.capacity, *answer->buffers[i]);
        ++i;
    }
    call.world().lib.errorNumber = answer->error;
    return answer->result;
}

} // namespace ostrelsim
