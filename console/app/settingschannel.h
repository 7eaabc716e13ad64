// The session's start as the window's start-up makes it with /DEFCOM, for runs without a
// window (a script, a rig): the channel, mode and terminal of the settings file.
#pragma once

#include "state/consolestate.h"

#include <QString>

namespace session {
class Session;
struct CallResult;
} // namespace session

namespace console {

struct Channel {
    ChannelSettings settings;
    QString address;      // the address box's text, as its rule corrects it
    bool monitor = false; // rows go by SendMsg to the address

    // The address's terminal; -1 when the box is empty.
    int terminal() const;
};

// `devices`: where the run maps the stored device of the port.
Channel readChannel(common::ComDeviceChoices &devices);

// The settings file's time-outs on the line, as the window's start sets them (WinSock first).
void applyStoredTimeOuts(session::Session &line);

// InitCOMM with the mode's arguments, SetTerminal, and in monitor mode InitV58. Answers
// what InitCOMM did (result -1 for a mode the settings cannot hold).
session::CallResult openChannel(session::Session &line, const Channel &c);

} // namespace console
