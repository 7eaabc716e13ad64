// The console-wide state built at start-up and shared by the console's windows.
#pragma once

#include <QString>
#include <array>
#include <string>

namespace session {
class Session;
}

namespace console {

struct ChannelSettings {
    int nDevice = 1;
    int nPort = 1;
    int lBaud = 57600;
    QString parity = QStringLiteral("N");
    int dataBits = 8;
};

// The serial settings dialog's choices, kept for the life of the program (of its state).
struct RememberedChoices {
    int baudIndex = 0;
    int parityCode = 0;
    int stopBits = 0;
    int dataBits = 0;
    int port = 0;
    QString device; // the stable device name chosen for the port, empty for its own device
};

struct ConsoleState {
    // The session with the line beneath every window: the windows' calls go through it.
    session::Session *session = nullptr;
    ChannelSettings channel;
    RememberedChoices remembered;
    std::string ReplyBuffer; // 130 "-" and a zero: every reply call gets its own copy
    std::string ListBuffer;  // 8192 blanks and a zero
    std::array<QString, 8> DayNames;
    bool AutoOpen = false;
    bool SkipModeClick = false;
    bool ExtendedLibrary = false;
    QString monitorPreference;
    std::array<bool, 2> ChangeGuard{false, false};
    QString varPath;
    QString currentDrive = QStringLiteral("A");
    int serialTimeOut = 2;
    int networkTimeOut = 2;
    QString lastEthernetAddress;
    QByteArray ViewBuffer;
    QString ViewFileName;
    QByteArray EditorText;
    QString EditorFileName;
    QString PickedFolder;
    QString PickedName;
    bool PickDone = false;
    std::string PageMask = "00000000"; // flash pages to erase, written by the decoder and FlashForm
};

} // namespace console
