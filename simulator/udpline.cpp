// The datagram carrier of a real line: mode 6's frames in UDP datagrams to the address and
// port of SetIPAddress and SetRemoteUDPPort, from the adapter of ChangeAdapter.
#include "simulator/serialline.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ostrelsim {

namespace {

std::optional<in_addr> ipv4(const std::string &text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return a;
}

class UdpCarrier : public Carrier {
public:
    ~UdpCarrier() override { close(); }

    bool aim(const Destination &d) override {
        const auto target = ipv4(d.address);
        // 0.0.0.0 is the library's "no address yet", not a box.
        if (!target || target->s_addr == INADDR_ANY || d.port < 1 || d.port > 65535)
            return false;
        if (fd_ < 0 || d.adapter != adapter_) {
            close();
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd_ < 0)
                return false;
            widenReceiveBuffer(fd_);
            if (!d.adapter.empty()) {
                const auto local = ipv4(d.adapter);
                sockaddr_in bound{};
                bound.sin_family = AF_INET;
                if (local)
                    bound.sin_addr = *local;
                // An adapter this machine does not have sends nothing.
                if (!local || ::bind(fd_, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0) {
                    close();
                    return false;
                }
            }
            adapter_ = d.adapter;
        }
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(d.port));
        peer.sin_addr = *target;
        if (connected_ && std::memcmp(&peer, &peer_, sizeof peer) == 0)
            return true;
        // Connected, the socket takes datagrams from the box only.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0;
        peer_ = peer;
        return connected_;
    }

    bool send(std::string_view bytes) override {
        if (fd_ < 0)
            return false;
        pacer_.before(bytes.size());
        for (int tries = 0; tries < 20; ++tries) {
            if (::send(fd_, bytes.data(), bytes.size(), 0) >= 0)
                return true;
            // Nobody at the port (an earlier datagram was refused): as good as lost.
            if (errno == ECONNREFUSED)
                return true;
            if (errno != EAGAIN && errno != EINTR && errno != ENOBUFS)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return false;
    }

    std::vector<std::string> receive(int ms) override {
        std::vector<std::string> got;
        if (fd_ < 0)
            return got;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return got;
        char buf[2048];
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n >= 0)
                got.emplace_back(buf, static_cast<size_t>(n));
            else if (errno != ECONNREFUSED && errno != EINTR)
                break; // nothing more waiting
        }
        return got;
    }

    bool datagrams() const override { return true; }
    // Mode 6 keeps the line busy a microsecond a byte.
    double byteSeconds() const override { return 1e-6; }

private:
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        connected_ = false;
    }

    int fd_ = -1;
    std::string adapter_;
    sockaddr_in peer_{};
    bool connected_ = false;
    DatagramPacer pacer_;
};

} // namespace

void DatagramPacer::before(size_t bytes) {
    using namespace std::chrono;
    constexpr auto Burst = microseconds(16 * 1024);
    const auto now = steady_clock::now();
    if (next_ < now)
        next_ = now;
    next_ += microseconds(bytes);
    if (next_ - now > Burst)
        std::this_thread::sleep_until(next_ - Burst);
}

void widenReceiveBuffer(int fd) {
    const int bytes = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

std::unique_ptr<Carrier> openUdp() { return std::make_unique<UdpCarrier>(); }

bool udpWanted() {
    const char *v = std::getenv("MOXTREL_UDP");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace ostrelsim
