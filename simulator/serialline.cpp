#include "simulator/serialline.h"

#include "common/comdevice.h"
#include "simulator/linetime.h"
#include "simulator/world.h"
#include "common/safefile.h"

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// The UUCP lock file of a device, as minicom, cu and pppd keep them: /var/lock/LCK..name,
// the name the device's path under /dev with "/" as "_" (LCK..ttyUSB0, LCK..pts_3).
std::string uucpLockPath(const std::string &device) {
    char resolved[PATH_MAX];
    std::string path = ::realpath(device.c_str(), resolved) ? std::string(resolved) : device;
    std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path.substr(path.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "/var/lock/LCK.." + name;
}

// The process a lock file names: ten digits and a line end (HDB), or four bytes of an int
// (the old binary form); 0 when it names none.
pid_t lockHolder(const std::string &bytes) {
    if (bytes.size() == sizeof(int32_t) && bytes.find_first_of("0123456789 \n") == std::string::npos) {
        int32_t pid = 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    long pid = 0;
    for (char c : bytes) {
        if (c >= '0' && c <= '9' && pid < 100000000)
            pid = pid * 10 + (c - '0');
        else if (c != ' ' && c != '\n')
            return 0;
    }
    return static_cast<pid_t>(pid);
}

enum class UucpLock { Taken, Busy, NotKept };

// Takes the device's lock file for this process. One of a process that is still there
// refuses the port; one of a process that is gone is stale and removed. A lock folder this
// program may not write keeps no lock (the other locks still apply).
UucpLock takeUucpLock(const std::string &path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
            const bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
            ::close(fd);
            if (written)
                return UucpLock::Taken;
            ::unlink(path.c_str());
            return UucpLock::NotKept;
        }
        if (errno != EEXIST)
            return UucpLock::NotKept;
        const std::optional<std::string> bytes = common::readRegularFile(path, 64);
        if (!bytes)
            return UucpLock::Busy; // not a lock file we can read: keep off the port
        const pid_t holder = lockHolder(*bytes);
        if (holder > 0 && holder != ::getpid() && (::kill(holder, 0) == 0 || errno == EPERM))
            return UucpLock::Busy;
        ::unlink(path.c_str()); // stale: its process is gone
    }
    return UucpLock::Busy;
}

// Removes the lock file if it is still this process's.
void dropUucpLock(const std::string &path) {
    if (path.empty())
        return;
    const std::optional<std::string> bytes = common::readRegularFile(path, 64);
    if (bytes && lockHolder(*bytes) == ::getpid())
        ::unlink(path.c_str());
}

class SerialCarrier : public Carrier {
public:
    SerialCarrier(int fd, const termios &old, double byteSeconds, std::string lockFile)
        : fd_(fd), old_(old), byteSeconds_(byteSeconds), lockFile_(std::move(lockFile)) {}
    ~SerialCarrier() override {
        // The settings an earlier program left come back; the lock goes with the descriptor.
        tcsetattr(fd_, TCSANOW, &old_);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        dropUucpLock(lockFile_);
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

    void pulseDtr() override {
        int dtr = TIOCM_DTR;
        if (::ioctl(fd_, TIOCMBIC, &dtr) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::ioctl(fd_, TIOCMBIS, &dtr);
            return;
        }
        ::flock(fd_, LOCK_UN);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::flock(fd_, LOCK_EX | LOCK_NB);
        ::ioctl(fd_, TIOCEXCL);
    }

    void watchCarrier(bool on) override {
        int lines = 0;
        // Only a device that reports its carrier, and had it when the call came up.
        watching_ = on && ::ioctl(fd_, TIOCMGET, &lines) == 0 && (lines & TIOCM_CD);
    }

    bool carrierLost() override {
        int lines = 0;
        return watching_ && ::ioctl(fd_, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CD);
    }

private:
    int fd_;
    termios old_;
    double byteSeconds_;
    std::string lockFile_; // the UUCP lock file this carrier took, if any
    bool lost_ = false;
    bool watching_ = false;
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

bool sameDevice(const std::string &a, const std::string &b) {
    if (a.empty() || b.empty())
        return false;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode))
        return sa.st_rdev == sb.st_rdev;
    return a == b;
}

std::unique_ptr<Carrier> openSerial(const std::string &device, int baud, int parity, int32_t &error) {
    error = BadArgument;
    const speed_t speed = static_cast<speed_t>(termiosSpeed(baud));
    if (speed == B0)
        return nullptr;
    // The lock file first, as terminal programs do: one of a live program keeps us off.
    std::string lockFile;
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        lockFile = uucpLockPath(device);
        const UucpLock taken = takeUucpLock(lockFile);
        if (taken == UucpLock::Busy) {
            error = PortBusy;
            return nullptr;
        }
        if (taken == UucpLock::NotKept)
            lockFile.clear();
    }
    auto refuse = [&](int fd) {
        if (fd >= 0)
            ::close(fd);
        dropUucpLock(lockFile);
        return nullptr;
    };
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = openError(errno);
        return refuse(-1);
    }
    termios old{};
    if (!isatty(fd) || tcgetattr(fd, &old) != 0)
        return refuse(fd);
    if (!lockPort(fd)) {
        error = PortBusy;
        return refuse(fd);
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
        return refuse(fd);
    }
    // Stale input from the far end goes; what another writer already queued to send stays
    // on its way, as on a shared port.
    tcflush(fd, TCIFLUSH);
    const int bits = parity == 3 || parity == 4 ? 11 : 10;
    error = NoError;
    return std::make_unique<SerialCarrier>(fd, old, ostrelsim::byteSeconds(baud, bits), std::move(lockFile));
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

bool RealLine::carrierGone(std::string_view outside) {
    if (carrier_->carrierLost())
        return true;
    if (outside.empty())
        return false;
    modemText_.append(outside);
    const bool said = modemText_.find("\r\nNO CARRIER\r\n") != std::string::npos;
    if (modemText_.size() > 16)
        modemText_.erase(0, modemText_.size() - 16);
    if (said)
        modemText_.clear();
    return said;
}

double callBound(double timeOutSeconds, size_t requestBytes, size_t answerLimit, double byteSeconds) {
    const double answerFrames = static_cast<double>(answerLimit / wire::MaxPayload + 1);
    const double answerWire = (static_cast<double>(answerLimit) + answerFrames * wire::FrameOverhead) * byteSeconds;
    return std::max(timeOutSeconds, 0.1) + AnswerSlack * answerWire + answerFrames * FrameSlackSeconds +
           (MaxSendings - 1) * static_cast<double>(requestBytes) * byteSeconds;
}

namespace {

// The transfer under way is shown by the bytes that have crossed; cleared at its end.
class ProgressShown {
public:
    ProgressShown(bool on, size_t requestBytes) : on_(on), request_(requestBytes) {}
    ~ProgressShown() {
        if (on_)
            setLineProgress(false, 0, 0);
    }
    // The request's bytes sent once (a resending brings nothing new), the answer's heard.
    void sent(size_t bytes) { show(std::min(request_, sent_ + bytes), answerDone_, answerTotal_); }
    void heard(size_t done, size_t total) { show(sent_, done, total); }

private:
    void show(size_t sent, size_t answerDone, size_t answerTotal) {
        sent_ = sent;
        answerDone_ = answerDone;
        answerTotal_ = answerTotal;
        if (on_)
            setLineProgress(true, static_cast<int64_t>(sent + answerDone),
                            static_cast<int64_t>(request_ + std::max(answerDone, answerTotal)));
    }

    bool on_;
    size_t request_;
    size_t sent_ = 0, answerDone_ = 0, answerTotal_ = 0;
};

} // namespace

std::optional<remote::Answer> RealLine::call(uint8_t address, remote::Request request, double timeOutSeconds,
                                             size_t answerLimit, LineFailure *why) {
    std::lock_guard<std::mutex> turn(mutex_);
    auto answer = exchange(address, std::move(request), timeOutSeconds, answerLimit);
    if (why)
        *why = failure_;
    return answer;
}

std::optional<remote::Answer> RealLine::exchange(uint8_t address, remote::Request request, double timeOutSeconds,
                                                 size_t answerLimit) {
    failure_ = LineFailure::Silence;
    request.connection = connection_;
    const bool transfer = movesAFile(request.function);
    const std::string payload = remote::encode(request);
    // No sequence number reads as a SOH (see wire.h).
    if (++sequence_ == wire::Soh)
        ++sequence_;
    const uint8_t sequence = sequence_;
    uint8_t sending = 0;
    std::vector<std::string> frames = wire::encodeMessage(address, sequence, 0, payload, sending);
    size_t requestBytes = 0;
    for (const std::string &f : frames)
        requestBytes += f.size();
    ProgressShown progress(transfer, requestBytes);
    const double byte = byteSeconds();
    const auto timeOut = toDuration(std::max(timeOutSeconds, 0.1));
    const auto frameTime = toDuration(static_cast<double>(wire::MaxPayload + wire::FrameOverhead) * byte);
    auto resendAfter = frameTime + toDuration(ResendAfterSeconds);
    // Frames that come out of their order (a datagram overtaking another) are given this
    // long before the gap they leave is taken as a loss.
    const auto lateFrames = 2 * frameTime + std::chrono::milliseconds(10);
    // The answer's frames carry a check of their own: a message longer than the longest
    // answer this call may get is no answer to it.
    wire::Assembler assembler(answerLimit + 4);
    auto sendAll = [&] {
        for (const std::string &f : frames) {
            if (!send(f)) {
                if (carrier_->lost())
                    failure_ = LineFailure::Lost;
                return false;
            }
            if (sending == 0)
                progress.sent(f.size());
        }
        return true;
    };
    if (!sendAll())
        return std::nullopt;
    // Time counts from the request's end: a long request (a whole file) takes longer on the
    // wire than the time-out, and no terminal answers before it has it all.
    auto lastHeard = Clock::now();
    // The hard end of the call: the time-out, moved on only by answer bytes not heard before
    // (at most the longest answer's, or the size the answer announces) and by resendings, so
    // no far end keeps it for ever.
    auto deadline = lastHeard + timeOut;
    auto credit = toDuration(callBound(0, 0, answerLimit + 4, byte) - 0.1);
    bool creditCut = false;
    size_t answerBytes = 0;
    auto resendAt = lastHeard + resendAfter;
    int sendings = 1;
    int badAnswers = 0;
    // An answer came whole but failed its check: the call reports a checksum error, not
    // silence.
    bool checkFailed = false;
    while (true) {
        auto now = Clock::now();
        if (now - lastHeard > timeOut || now >= deadline) {
            if (checkFailed)
                failure_ = LineFailure::Garbled;
            return std::nullopt;
        }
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
                // The answer announces its size: the call's bound follows it, not the
                // longest answer the call could have got.
                if (added.announced && !creditCut) {
                    creditCut = true;
                    credit = std::min(credit, toDuration(callBound(0, 0, added.announced, byte) - 0.1));
                }
                if (added.fresh) {
                    answerBytes += added.fresh;
                    progress.heard(answerBytes, added.announced);
                }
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
                checkFailed = checkFailed || added.checkFailed;
                if (added.bad || (added.whole && !answer)) {
                    if (++badAnswers >= MaxBadAnswers) {
                        if (checkFailed)
                            failure_ = LineFailure::Garbled;
                        return std::nullopt;
                    }
                    again = true;
                }
                // Frames of the answer were lost: the far end sends it all again, once the
                // ones merely late have had their time.
                if (added.gaps)
                    resendAt = std::min(resendAt, Clock::now() + lateFrames);
            }
        }
        if (carrier_->lost()) {
            failure_ = LineFailure::Lost;
            return std::nullopt;
        }
        // The modem speaks only outside frames: a file that holds its words is no hang-up.
        if (modemCall && carrierGone(reader_.takeNoise())) {
            modemCall = false;
            carrier_->watchCarrier(false);
            failure_ = LineFailure::NoCarrier;
            return std::nullopt;
        }
        now = Clock::now();
        if (!again && now >= resendAt) {
            again = true;
            resendAfter *= 2;
        }
        if (again && sendings < MaxSendings) {
            // A new sending is told apart from the rest of the last one by its number.
            ++sending;
            frames = wire::encodeMessage(address, sequence, 0, payload, sending);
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

std::optional<remote::Answer> askLine(Call &call, const std::shared_ptr<RealLine> &line, uint8_t address,
                                      remote::Request request, double timeOut, size_t answerExtra, LineFailure &failure) {
    // The longest answer this call can get: its result, error and each buffer written full.
    size_t answerLimit = 16 + answerExtra;
    for (const remote::OutBuffer &b : request.buffers)
        answerLimit += 5 + b.capacity;
    std::optional<remote::Answer> answer;
    failure = LineFailure::None;
    call.unlocked([&] { answer = line->call(address, std::move(request), timeOut, answerLimit, &failure); });
    return answer;
}

std::optional<remote::Answer> askRealLine(Call &call, remote::Request request, size_t answerExtra) {
    const Library &lib = call.world().lib;
    std::shared_ptr<RealLine> line = lib.realLine;
    request.device = static_cast<uint8_t>(lib.channel.device);
    if (!line->carrier().aim(Destination{lib.targetAddress, lib.remotePort, lib.adapterAddress})) {
        call.fail(NoAnswer);
        return std::nullopt;
    }
    const double timeOut = lib.channel.device == 6 ? lib.winSockTimeOut : lib.rs232TimeOut;
    LineFailure failure = LineFailure::None;
    std::optional<remote::Answer> answer = askLine(call, line, static_cast<uint8_t>(lib.channel.address),
                                                   std::move(request), timeOut, answerExtra, failure);
    if (!answer && failure == LineFailure::NoCarrier) {
        // The modem's call is over: the terminals behind it are out of reach until a dial.
        call.world().lib.modemConnected = false;
        call.fail(NoConnection);
    } else if (!answer) {
        call.fail(failure == LineFailure::Lost ? LineLost : failure == LineFailure::Garbled ? Checksum : NoAnswer);
    }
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
