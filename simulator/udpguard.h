// What ostrel-termsim's UDP port takes: datagrams only from sockets of the user that
// started it, and no more pending bytes than a bound, however many senders there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/types.h>

namespace ostrelsim {

// Loopback carries no credentials, but the kernel lists every UDP socket with its owner: a
// datagram is taken when each socket bound to its sender's port (on its address or on any)
// belongs to our user. A decision holds for a second, so a busy sender costs one lookup.
class UdpGuard {
public:
    explicit UdpGuard(uid_t owner);
    bool allows(const sockaddr_in &from);

    // For tests: the owner of the sender's socket as the given socket tables list it
    // (/proc/net/udp and /proc/net/udp6 text), -1 when none or owners differ.
    static long ownerIn(const std::string &udp, const std::string &udp6, const sockaddr_in &from);

private:
    struct Seen {
        bool allowed = false;
        int64_t until = 0; // steady milliseconds
    };
    uid_t owner_;
    std::map<uint64_t, Seen> seen_;
};

// Pending messages from the UDP senders: at most `bound` bytes in all, the senders that
// hold most dropping their partial message first. Peers maps a key to a value with an
// `assembler` (wire::Assembler).
template <typename Peers> void boundPending(Peers &peers, size_t bound) {
    for (;;) {
        size_t total = 0;
        auto largest = peers.end();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            total += it->second.assembler.held();
            if (largest == peers.end() || it->second.assembler.held() > largest->second.assembler.held())
                largest = it;
        }
        if (total <= bound || largest == peers.end() || largest->second.assembler.held() == 0)
            return;
        largest->second.assembler.reset();
    }
}

// Answers kept for requests sent again: at most `bound` bytes in all, the ones used longest
// ago forgotten first (a request sent again after that runs again). Answers maps a key to
// a value with `answer` (optional text) and `used`.
template <typename Answers> void boundAnswers(Answers &answers, size_t bound) {
    size_t total = 0;
    for (const auto &e : answers)
        total += e.second.answer ? e.second.answer->size() : 0;
    while (total > bound) {
        auto oldest = answers.end();
        for (auto it = answers.begin(); it != answers.end(); ++it)
            if (it->second.answer && (oldest == answers.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == answers.end())
            return;
        total -= oldest->second.answer->size();
        answers.erase(oldest);
    }
}

// A request as kept to know it again: its length and a 64-bit hash, not its bytes.
uint64_t requestDigest(const std::string &payload);

} // namespace ostrelsim
