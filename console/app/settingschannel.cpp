/*
 * Carries the stored settings to an open line in two steps. readChannel gathers the mode, address
 * and monitor choice into a Channel without touching the line, and openChannel later applies that
 * Channel to a session. The IP address is the exception: it is read from the settings during
 * opening, and only in Ethernet mode.
 */
#include "app/settingschannel.h"

#include "common/numbers.h"
#include "state/channel.h"
#include "state/settings.h"
#include "rules/boxrules.h"
#include "rules/setuprules.h"
#include "session/session.h"

namespace console {

namespace {
// The local UDP port box's text as the window starts with it.
constexpr const char *kLocalUdpPort = "21.33";
} // namespace

int Channel::terminal() const { return address.isEmpty() ? -1 : common::readWholeNumber(address.toStdString()); }

Channel readChannel(common::ComDeviceChoices &devices) {
    Channel c;
    c.settings = ReadChannelSettings();
    LoadComDevice(devices);
    const ChannelSettings &s = c.settings;
    // As the window's address box takes it: 3 characters, then the address rules.
    const QString stored = ReadSetting(setting::TermNumb);
    // Two corrections follow each other: storedAddress on the raw text, then typedAddress, which
    // also depends on the mode. An empty setting skips both and stays empty, which later means
    // that no terminal is set.
    c.address = stored.isEmpty() ? stored : QString::number(storedAddress(stored.toStdString()));
    if (!c.address.isEmpty()) {
        const BoxValue typed = typedAddress(common::readWholeNumber(c.address.toStdString()), s.nDevice);
        if (typed.corrected)
            c.address = QString::number(typed.value);
    }
    // The monitor setting counts only while OpenRun is "1"; otherwise the preference is empty and
    // monitor ends up false, as it does outside the Vel58 modes.
    const QString monitorPreference =
        ReadSetting(setting::OpenRun) == QStringLiteral("1") ? ReadSetting(setting::MonitorOnOff) : QString();
    c.monitor = session::isVel58Mode(s.nDevice) && monitorPreference == QStringLiteral("1");
    return c;
}

void applyStoredTimeOuts(session::Session &line) {
    line.setWinSockTimeOut(ReadNumberSetting(setting::WinSock));
    line.set232TimeOut(ReadNumberSetting(setting::Rs232));
}

session::CallResult openChannel(session::Session &line, const Channel &c) {
    const ChannelSettings &s = c.settings;
    const std::optional<session::CallResult> opened = console::openChannel(line, s, QString::fromLatin1(kLocalUdpPort));
    // No value means the mode could not be turned into a call, so the remaining steps are skipped
    // and the result carries just the function name.
    if (!opened) {
        session::CallResult refused;
        refused.function = "InitCOMM";
        return refused;
    }
    const session::ChannelMode mode = session::channelMode(s.nDevice);
    if (mode == session::ChannelMode::Ethernet)
        line.setIPAddress(libraryBytes(ReadSetting(setting::IPaddr)));
    if (!c.address.isEmpty())
        line.setTerminal(mode == session::ChannelMode::Dorv ? 0 : c.terminal());
    if (c.monitor)
        line.initV58(s.nPort, mode == session::ChannelMode::Vel58Ext ? 2 : s.nDevice, 254);
    // Results of the calls made after the opening are not reflected here.
    return *opened;
}

} // namespace console
