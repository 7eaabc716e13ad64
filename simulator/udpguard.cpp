#include "simulator/udpguard.h"

#include "common/safefile.h"

#include <chrono>
#include <sstream>

namespace ostrelsim {

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One socket table: each line "sl: local rem st queues tr retr uid ...". The address of
// /proc/net/udp is the raw 32-bit value in hex, the port in host order; the IPv6 table's
// address is 32 hex digits (an IPv4-mapped or any address stands for ours).
void ownersOf(const std::string &table, bool six, const sockaddr_in &from, long &owner, bool &mixed) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long uid = -1;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string address = local.substr(0, colon);
        unsigned long port = 0;
        try {
            port = std::stoul(local.substr(colon + 1), nullptr, 16);
        } catch (...) {
            continue;
        }
        if (port != ntohs(from.sin_port))
            continue;
        bool matches;
        if (!six) {
            unsigned long raw = 0;
            try {
                raw = std::stoul(address, nullptr, 16);
            } catch (...) {
                continue;
            }
            matches = raw == 0 || raw == from.sin_addr.s_addr;
        } else {
            // Any IPv6 socket on that port could have sent it as a mapped address.
            matches = true;
        }
        if (!matches)
            continue;
        if (owner >= 0 && owner != uid)
            mixed = true;
        owner = uid;
    }
}

} // namespace

UdpGuard::UdpGuard(uid_t owner) : owner_(owner) {}

long UdpGuard::ownerIn(const std::string &udp, const std::string &udp6, const sockaddr_in &from) {
    long owner = -1;
    bool mixed = false;
    ownersOf(udp, false, from, owner, mixed);
    ownersOf(udp6, true, from, owner, mixed);
    return mixed ? -1 : owner;
}

bool UdpGuard::allows(const sockaddr_in &from) {
    const uint64_t key = uint64_t(from.sin_addr.s_addr) << 16 | ntohs(from.sin_port);
    const int64_t now = nowMs();
    auto it = seen_.find(key);
    if (it == seen_.end() || it->second.until <= now) {
        if (seen_.size() >= 256)
            seen_.clear();
        constexpr size_t Limit = 16 * 1024 * 1024;
        const std::string udp = common::readRegularFile("/proc/net/udp", Limit).value_or("");
        const std::string udp6 = common::readRegularFile("/proc/net/udp6", Limit).value_or("");
        it = seen_
                 .insert_or_assign(key,
                                   Seen{ownerIn(udp, udp6, from) == static_cast<long>(owner_), now + 1000})
                 .first;
    }
    return it->second.allowed;
}

uint64_t requestDigest(const std::string &payload) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : payload) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (uint64_t(payload.size()) << 48);
}

} // namespace ostrelsim
