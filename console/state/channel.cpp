#include "state/channel.h"

#include "common/comdevice.h"
#include "rules/setuprules.h"
#include "session/session.h"
#include "platform/serialports.h"

#include <QFileInfo>
#include <algorithm>

namespace console {

int parityCode(const QString &parityLetter, int dataBits) {
    if (dataBits == 7)
        return parityLetter == QLatin1String("O") ? 1 : parityLetter == QLatin1String("E") ? 2 : 0;
    if (dataBits == 8)
        return parityLetter == QLatin1String("O") ? 3 : parityLetter == QLatin1String("E") ? 4 : 0;
    return 0;
}

std::optional<session::CallResult> openChannel(session::Session &line, const ChannelSettings &c,
                                               const QString &localUdpPort) {
    if (c.nDevice < 0 || c.nDevice > 8)
        return std::nullopt;
    const session::ChannelMode mode = session::channelMode(c.nDevice);
    switch (mode) {
    case session::ChannelMode::Qtra3I:
    case session::ChannelMode::Dorv:
    case session::ChannelMode::IndirectDorv:
    case session::ChannelMode::Radio:
        return line.initComm(c.nPort, mode, c.lBaud, parityCode(c.parity, c.dataBits));
    case session::ChannelMode::Ethernet:
        return line.initComm(udpPortNumber(localUdpPort.toLatin1().toStdString()), mode, 0, 0);
    default:
        return line.initComm(c.nPort, mode, c.lBaud, 0);
    }
}

QString settingsTextOf(const ChannelSettings &s) {
    return QStringLiteral("COM%1,%2,%3,%4,1").arg(s.nPort).arg(s.lBaud).arg(s.parity).arg(s.dataBits);
}

std::vector<PortEntry> adapterEntries(const QList<platform::SerialAdapter> &adapters, int storedPort,
                                      const QString &storedDevice) {
    const bool reserved = !storedDevice.isEmpty() && storedPort >= kFirstAdapterPort && storedPort <= common::kMaxComPort;
    std::vector<PortEntry> entries;
    bool storedListed = false;
    int next = kFirstAdapterPort;
    for (const platform::SerialAdapter &a : adapters) {
        int port = 0;
        if (reserved && a.path == storedDevice && !storedListed) {
            port = storedPort;
            storedListed = true;
        } else {
            while (reserved && next == storedPort)
                ++next;
            if (next > common::kMaxComPort)
                continue;
            port = next++;
        }
        const QString shown = a.description.isEmpty() ? a.name : QStringLiteral("%1 (%2)").arg(a.description, a.name);
        entries.push_back({port, QStringLiteral("COM %1: %2").arg(port).arg(shown), a.path});
    }
    if (reserved && !storedListed)
        entries.push_back({storedPort, QStringLiteral("COM %1: %2 (gone)").arg(storedPort).arg(QFileInfo(storedDevice).fileName()),
                           storedDevice});
    std::sort(entries.begin(), entries.end(), [](const PortEntry &a, const PortEntry &b) { return a.port < b.port; });
    return entries;
}

} // namespace console
