// Opening the channel its settings name, and the texts that show those settings: no
// window needed, so the runs without one open the channel as the serial dialog's OK does.
#pragma once

#include "state/consolestate.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace session {
class Session;
struct CallResult;
}

namespace platform {
struct SerialAdapter;
}

namespace console {

// Parity code InitCOMM takes in modes 2, 3, 4 and 8.
int parityCode(const QString &parityLetter, int dataBits);
// InitCOMM with the arguments of the channel's mode (the Ethernet mode: the local UDP port
// box's text); what it did. A mode outside 0 to 8 calls nothing and gives nothing.
std::optional<session::CallResult> openChannel(session::Session &line, const ChannelSettings &c,
                                               const QString &localUdpPort);

// The port list's entries for the adapters known by stable names: numbered from 21 up in
// name order, the stored device keeping its stored port; a stored device that is gone is
// listed as gone. "COM 21: FTDI FT232R (usb-FTDI_FT232R_A1-if00-port0)".
struct PortEntry {
    int port;
    QString text;
    QString device;
};
inline constexpr int kFirstAdapterPort = 21;
std::vector<PortEntry> adapterEntries(const QList<platform::SerialAdapter> &adapters, int storedPort,
                                      const QString &storedDevice);

// "COM2,19200,E,7,1".
QString settingsTextOf(const ChannelSettings &settings);

} // namespace console
