// The channel's device modes (nDevice), as the mode buttons number them. Toolkit-free.
#pragma once

namespace session {

enum class ChannelMode : int {
    Vel58Old = 0,     // "VEL58O": VEL58 protocol, old interface, negative RTS
    Vel58New = 1,     // "VEL58N": VEL58 protocol, new interface, positive RTS
    Qtra3I = 2,       // "QTRA/3I": RS232 protocol through a VEL58 poller interface
    Dorv = 3,         // "DORV": direct point-to-point, the address is not used
    IndirectDorv = 4, // "IDORV": slave of a DORV master
    Vel58Ext = 5,     // "VEL58E": VEL58 protocol, extended interface, RTS not used
    Ethernet = 6,     // "Ethernet": UDP/IP through the box
    Radio = 8,        // "Radio01"
};

constexpr int toInt(ChannelMode mode) { return static_cast<int>(mode); }
constexpr ChannelMode channelMode(int number) { return static_cast<ChannelMode>(number); }

// The VEL58 multi-drop modes, where the hosted polling control and its monitor box are offered.
constexpr bool isVel58Mode(ChannelMode mode) {
    return mode == ChannelMode::Vel58Old || mode == ChannelMode::Vel58New || mode == ChannelMode::Vel58Ext;
}
constexpr bool isVel58Mode(int mode) { return isVel58Mode(channelMode(mode)); }

// The modes in which terminal address 0 is an address.
constexpr bool acceptsAddressZero(ChannelMode mode) {
    return mode == ChannelMode::IndirectDorv || mode == ChannelMode::Ethernet;
}
constexpr bool acceptsAddressZero(int mode) { return acceptsAddressZero(channelMode(mode)); }

// The modes that reach one terminal at a time (the automatic response box instead of the monitor).
constexpr bool isDirectMode(ChannelMode mode) {
    return mode == ChannelMode::Dorv || mode == ChannelMode::IndirectDorv || mode == ChannelMode::Ethernet;
}

} // namespace session
