#include "console/settingschannel.h"

#include "common/numbers.h"
#include "console/configdialog.h"
#include "console/settings.h"
#include "rules/boxrules.h"
#include "rules/setuprules.h"
#include "session/session.h"

namespace console {

namespace {
// The local UDP port box's text as the window starts with it.
constexpr const char *kLocalUdpPort = "21.33";
} // namespace

Channel readChannel() {
    Channel c;
    ChannelSettings &s = c.settings;
    s.nDevice = ReadNumberSetting(setting::OptMode);
    s.nPort = ReadNumberSetting(setting::Comm);
    s.lBaud = ReadNumberSetting(setting::Baud) * 100;
    s.dataBits = ReadNumberSetting(setting::Bit);
    const QString parity = ReadSetting(setting::Parity);
    if (parity == QStringLiteral("78"))
        s.parity = QStringLiteral("N");
    else if (parity == QStringLiteral("79"))
        s.parity = QStringLiteral("O");
    else if (parity == QStringLiteral("69"))
        s.parity = QStringLiteral("E");
    c.address = ReadSetting(setting::TermNumb);
    if (!c.address.isEmpty()) {
        const BoxValue typed = typedAddress(common::readWholeNumber(c.address.toStdString()), s.nDevice);
        if (typed.corrected)
            c.address = QString::number(typed.value);
    }
    const QString monitorPreference =
        ReadSetting(setting::OpenRun) == QStringLiteral("1") ? ReadSetting(setting::MonitorOnOff) : QString();
    c.monitor = session::isVel58Mode(s.nDevice) && monitorPreference == QStringLiteral("1");
    return c;
}

session::CallResult openChannel(session::Session &line, const Channel &c) {
    const ChannelSettings &s = c.settings;
    session::CallResult opened;
    opened.function = "InitCOMM";
    if (s.nDevice < 0 || s.nDevice > 8)
        return opened;
    const session::ChannelMode mode = session::channelMode(s.nDevice);
    switch (mode) {
    case session::ChannelMode::Qtra3I:
    case session::ChannelMode::Dorv:
    case session::ChannelMode::IndirectDorv:
    case session::ChannelMode::Radio:
        opened = line.initComm(s.nPort, mode, s.lBaud, parityCode(s.parity, s.dataBits));
        break;
    case session::ChannelMode::Ethernet:
        opened = line.initComm(udpPortNumber(kLocalUdpPort), mode, 0, 0);
        break;
    default:
        opened = line.initComm(s.nPort, mode, s.lBaud, 0);
        break;
    }
    if (mode == session::ChannelMode::Ethernet)
        line.setIPAddress(libraryBytes(ReadSetting(setting::IPaddr)));
    if (!c.address.isEmpty())
        line.setTerminal(mode == session::ChannelMode::Dorv ? 0 : common::readWholeNumber(c.address.toStdString()));
    if (c.monitor)
        line.initV58(s.nPort, mode == session::ChannelMode::Vel58Ext ? 2 : s.nDevice, 254);
    return opened;
}

} // namespace console
