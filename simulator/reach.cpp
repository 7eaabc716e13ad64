// What stands between the library and a terminal besides the line itself: the Ethernet box
// that mode 6 must address, the modem call of a dial-up world in mode 3, the terminal's
// password, and the host's network adapters.
#include "simulator/ostrelsim.h"
#include "simulator/world.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace ostrelsim {

namespace {

std::vector<std::string> machineAddresses() {
    std::vector<std::string> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        auto *in = reinterpret_cast<sockaddr_in *>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

} // namespace

bool boxAddressed(const World &w) {
    // The box listens at the address and port it has saved; a change takes effect with "%".
    auto address = w.box.saved.find('A');
    auto port = w.box.saved.find('T');
    return address != w.box.saved.end() && port != w.box.saved.end() && !address->second.empty() &&
           w.lib.targetAddress == address->second && std::to_string(w.lib.remotePort) == port->second;
}

bool routeUp(Call &call) {
    const World &w = call.world();
    if (w.lib.channel.device == 6 && !boxAddressed(w)) {
        call.fail(NoAnswer);
        return false;
    }
    if (w.lib.channel.device == 3 && w.dialUp && !w.lib.modemConnected) {
        call.fail(NoConnection);
        return false;
    }
    return true;
}

bool passwordAccepted(Call &call, const Terminal &t) {
    if (t.password.empty() || call.world().lib.password == t.password)
        return true;
    call.fail(PasswordNeeded);
    return false;
}

std::vector<std::string> hostAdapters(const World &w) {
    return w.adapters.empty() ? machineAddresses() : w.adapters;
}

} // namespace ostrelsim

extern "C" int32_t ostrelsim_address_box(void) {
    using namespace ostrelsim;
    Call lock("ostrelsim_address_box"); // the world's lock; not logged
    World &w = lock.world();
    auto address = w.box.saved.find('A');
    auto port = w.box.saved.find('T');
    if (address == w.box.saved.end() || port == w.box.saved.end() || !parseDottedQuad(address->second) ||
        port->second.empty() || port->second.size() > 5 ||
        port->second.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    w.lib.targetAddress = address->second;
    w.lib.remotePort = std::stoi(port->second);
    return 0;
}
