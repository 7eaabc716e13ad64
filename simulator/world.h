// The simulated line as the two stand-in libraries see it. Internal to the simulator:
// libdorvc and libvel58c reach it through these C++ declarations, tests through ostrelsim.h.
#pragma once

#include "simulator/linetime.h"
#include "simulator/bootloader.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelsim {

class RealLine;

enum class Behaviour { Normal, Intermittent, Faulty, Silent };

constexpr int DriveCount = 3;
constexpr size_t MemorySize = 0x10000;
constexpr int ParamCount = 100;
constexpr size_t MaxQueue = 1000;
constexpr size_t MaxLogLines = 10000;
constexpr size_t MaxParamLength = 64;
constexpr size_t MaxNameLength = 8;
constexpr size_t DriveCapacity[DriveCount] = {512 * 1024, 512 * 1024, 1024 * 1024};

// A PC file's bytes; nothing when it is not a regular file or is larger than `limit`.
std::optional<std::string> readPcFile(const char *path, size_t limit);

struct TermFile {
    std::string name;
    std::string text; // lines ended by CR LF
    bool packed = false;
    int32_t records = 0;
};

// What a terminal does with a message that SendMsg delivers, when its first word is `word`
// (any case; "*" for every message): queue `text` as its own message, or write `text` back
// into the sender's message buffer.
struct MessageRule {
    std::string word;
    std::string text;
    bool rewrite = false;
};

struct Terminal {
    int address = 0;
    Behaviour behaviour = Behaviour::Normal;
    int answerDelayMs = 0;  // how long the terminal thinks before it answers
    bool answerNext = true; // an intermittent terminal answers every other exchange
    int drive = 0;          // current drive, 0 = A
    std::array<std::vector<TermFile>, DriveCount> drives;
    std::array<std::string, ParamCount> params;
    long long clockOffset = 0; // seconds added to the PC clock
    std::vector<uint8_t> memory = std::vector<uint8_t>(MemorySize, 0);
    std::deque<std::string> messages; // waiting to be sent by the terminal
    int messageSource = -1; // byte ahead of a polled message; -1: the terminal's own address
    std::deque<std::string> received; // delivered to the terminal by SendMsg
    std::vector<MessageRule> messageRules;
    bool online = true;
    bool bootLoader = false;
    Flash flash;
    std::string password;     // SetParameter, SetDate and SetTime need it first; empty: none
};

struct EthernetBox {
    // Field values by tag letter, in the order the "X" reply lists them.
    std::map<char, std::string> fields;
    std::map<char, std::string> saved;
};

struct Channel {
    bool open = false;
    int device = -1;
    int port = 0;
    int address = 0; // selected terminal, 0 = the directly connected one
    int baud = 0;
    int parity = 0; // InitCOMM's code: 0 none, 1/2 odd/even with 7 bits, 3/4 with 8
};

// What a stand-in library keeps between calls: survives the loading of another world.
struct Library {
    Channel channel;
    std::deque<std::string> responses; // replies of PostCommand, read by GetResponse
    int32_t errorNumber = 0;
    std::string errorCause; // why a PC file failed, as the system said it ("No space left on device")
    int32_t rs232TimeOut = 2;
    int32_t winSockTimeOut = 2;
    std::string password;
    int32_t keyRecord = 0;
    std::string keyRecordText;
    bool meter = true;
    std::string targetAddress = "0.0.0.0";
    std::string adapterAddress;
    int32_t remotePort = 0x2133;
    bool modemConnected = false;
    std::string dialled;
    std::shared_ptr<RealLine> realLine; // the channel's real line, when it has one
    std::string realDevice;             // its device; empty for UDP

    // Poller line.
    bool lineReady = false;
    int linePort = 0;
    int lineRts = 0;
    int lineMaxAddress = 254;
    int lineSpeed = 57600;
    // The poller's real line, and its device: the channel's own line when both libraries
    // use the same device (one open device, one lock per line).
    std::shared_ptr<RealLine> pollerLine;
    std::string pollerDevice;
};

struct World {
    std::map<int, Terminal> terminals;
    int direct = 1; // address of the terminal reached as address 0
    std::vector<int> ports{1, 2, 3, 4};
    EthernetBox box;
    std::vector<std::string> busyNumbers;
    std::string dorvcVersion = "3.0.0";
    std::string vel58cVersion = "1.1.0";
    bool versionsGiven = false;
    std::vector<std::string> adapters; // the host's IPv4 addresses; empty: the machine's own
    bool dialUp = false;               // mode 3 reaches the terminals only over a modem call
    Library lib;
};

// Error numbers given by GetError.
enum Error : int32_t {
    NoError = 0,
    ChannelClosed = 1,
    NoAnswer = 2,
    Checksum = 3,
    BadArgument = 4,
    NoTerminal = 5,
    FileNotFound = 6,
    PcFile = 7,
    UnknownCommand = 8,
    InBootLoader = 9,
    DriveFull = 10,
    NoConnection = 11,
    NotInBootLoader = 12,
    PasswordNeeded = 13,
    NoDevice = 14,
    DeviceForbidden = 15,
    PortBusy = 16,
    LineLost = 17,
    TransferCancelled = 18,
};
const char *errorText(int32_t number);

// The one world of the process, built at first use. Every access holds the lock of a Call.
World &world();

// The world described by a world file's text, or nothing when the text is not valid.
std::optional<World> parseWorld(std::string_view text, std::string *error = nullptr);
World builtInWorld();

// One call of a stand-in function: holds the world's lock, collects the arguments for the
// call log and answers a pending failure set by ostrelsim_fail_next.
class Call {
public:
    explicit Call(const char *name);
    // Releases the world, then waits out the simulated time of the call.
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    Call &arg(int32_t value);
    Call &text(const char *value);
    Call &masked();
    // The code of a pending failure of this function, consumed.
    std::optional<int32_t> failure();
    // Logs the call with its result and returns the result.
    int32_t result(int32_t value);
    // Logs a call without result.
    void done();
    World &world() { return ostrelsim::world(); }
    // Sets GetError's number and returns the result the call gives for it.
    int32_t fail(int32_t error, int32_t value = -1);
    int32_t succeed(int32_t value = 0);

    // Simulated time of a terminal link library call: the terminal answered (its answer
    // delay counts), or nobody did (the time-out counts). The request's bytes are the
    // arguments; the reply's are the texts written back plus what carry() adds.
    void answeredBy(const Terminal &t);
    void silence();
    void carryOut(size_t bytes) { requestBytes_ += bytes; }
    void carryIn(size_t bytes) { replyBytes_ += bytes; }
    // Time spent on a line, added to what the call waits out.
    void spend(LineId line, double seconds);
    // A file transfer waits out the line time it has charged so far here, with the world
    // released, before its file is written: false when the host cancelled it meanwhile
    // (cancelTransferInFlight), so nothing is written. The time is not waited again.
    bool waitLineTime();
    // Waits, with the world released, until `ready` holds or the seconds have passed
    // (at once while simulated time is off); true when it holds.
    template <typename Ready> bool waitUntil(Ready ready, double seconds);
    // The call running on this thread, if any.
    static Call *current();
    // Runs `work` with the world released (a wait on a real line).
    template <typename Work> void unlocked(Work work) {
        lock_.unlock();
        work();
        lock_.lock();
    }

private:
    double terminalSeconds() const;
    enum class Charge { None, Answer, Silence };

    std::unique_lock<std::recursive_mutex> lock_;
    const char *name_;
    std::string line_;
    bool first_ = true;
    Charge charge_ = Charge::None;
    int answerDelayMs_ = 0;
    size_t requestBytes_ = 0;
    size_t replyBytes_ = 0;
    LineId lineId_ = LineId::Terminal;
    double seconds_ = 0;
    Call *outer_ = nullptr;
};

// Whether a call of that name moves a file (its line time shows as a transfer's progress).
bool movesAFile(std::string_view function);
// The file transfer whose line time is being waited out, as the bytes the time carries so
// far: false when none is. Safe from any thread.
bool transferInFlight(int32_t &done, int32_t &total);
// A transfer over a real line, as the bytes that have crossed it so far of its whole; `on`
// false when it has ended.
void setLineProgress(bool on, int64_t done, int64_t total);
// Asks the transfer being waited out to stop: false when none is. Safe from any thread.
bool cancelTransferInFlight();

// Wakes calls waiting in waitUntil: the world changed.
void worldChanged();
std::condition_variable_any &worldChange();

template <typename Ready> bool Call::waitUntil(Ready ready, double seconds) {
    if (ready())
        return true;
    if (!timing() || seconds <= 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    return worldChange().wait_until(lock_, deadline, ready);
}

// Text escaped for the call log: quoted, with quotes, backslashes, control bytes and bytes
// above 126 written as escapes.
std::string quoted(std::string_view text);

// Writing into caller buffers: capacity counts the closing zero.
size_t filledCapacity(const char *buffer); // a buffer pre-filled up to its zero
size_t writeText(char *buffer, size_t capacity, std::string_view text);

// ---- terminals -------------------------------------------------------------------------------

// The terminal that an address reaches on the open channel (0 = the direct one), or null.
Terminal *terminalAt(World &w, int address, bool zeroAllowed);
bool zeroAddressMode(int device);
// One exchange with a terminal: false (with the error set on the call) when it does not
// answer properly.
bool exchange(Call &call, Terminal &t);
// The selected terminal after the checks every channel exchange makes, or null.
Terminal *selectedTerminal(Call &call);

struct Reply {
    bool ok = false;
    int32_t error = NoError;
    std::string text;
};
Reply runCommand(World &w, Terminal &t, std::string_view command);

// Files of a terminal. Names are up to 8 characters, matched without regard to case; an
// optional "A:" to "C:" in front picks the drive.
struct FileRef {
    int drive = -1;
    std::string name;
};
std::optional<FileRef> parseFileName(const Terminal &t, std::string_view text);
TermFile *findFile(Terminal &t, const FileRef &ref);
// The text of a file, with the parameter file "CFGS" built from the parameters.
std::optional<TermFile> readFile(Terminal &t, const FileRef &ref);
int32_t storeFile(Terminal &t, const FileRef &ref, std::string text, bool packed, int32_t records);
// A terminal name as the library takes it: blanks around removed, cut to 8 characters.
std::optional<FileRef> terminalFileName(const Terminal &t, const char *name);
// Whether a file of `bytes` fits its drive (replacing one of that name): NoError, DriveFull,
// or BadArgument for the parameter file.
int32_t roomFor(Terminal &t, const FileRef &ref, size_t bytes);
bool isParameterFile(std::string_view name);
// The files of a drive that match a pattern ("*" and "?", an optional "A:" in front; empty
// or "*.*" for all), the parameter file first.
struct Listed {
    std::string name;
    size_t size = 0;
    bool packed = false;
};
std::optional<std::vector<Listed>> listFiles(Terminal &t, std::string_view pattern);
std::string parameterFileText(const Terminal &t);
size_t parameterFileSize(const Terminal &t);
bool wildcardMatch(std::string_view pattern, std::string_view name);
size_t usedBytes(const Terminal &t, int drive);
int32_t countRecords(std::string_view text);
// Text of a PC file with lines ended by CR LF, and the number of its lines.
std::string toTerminalText(std::string_view pcText, int32_t recordLength, int32_t *records);

// Clock texts of a terminal: date "wYYMMDD" (weekday 0 = Sunday), time "HHMMSS".
std::string terminalDate(const Terminal &t);
std::string terminalTime(const Terminal &t);
bool setTerminalDate(Terminal &t, std::string_view text);
bool setTerminalTime(Terminal &t, std::string_view text);
// Five date digits "YMMDD" (last digit of the year) of the PC's day `daysBack` days ago.
std::string dateDigits(int daysBack);

bool validParameterValue(std::string_view value);
bool parseDottedQuad(std::string_view text);

// ---- reach (reach.cpp) ---------------------------------------------------------------------

// The box is addressed: SetIPAddress and SetRemoteUDPPort name its saved A and T fields.
bool boxAddressed(const World &w);
// False (with the error set) while the open channel cannot reach terminals: mode 6 without
// the box addressed, mode 3 of a dial-up world without a modem call.
bool routeUp(Call &call);
// False (error PasswordNeeded) while the terminal has a password the library was not given.
bool passwordAccepted(Call &call, const Terminal &t);
// GetLocalIPAddress and GetAllIPAddress: the world's adapters, else the machine's addresses.
std::vector<std::string> hostAdapters(const World &w);

// The Ethernet box's reply to "X".
std::string boxSettings(const EthernetBox &box);
constexpr std::string_view BoxTags = "AMGSTECNFU";

} // namespace ostrelsim
