// ostrel-termsim: a world's terminals on a pseudo-terminal, as one multi-drop line that
// speaks the framed protocol of simulator/README.md, with a Hayes modem on it, and the
// Ethernet box on a UDP port of the loopback address. The terminals are the simulator's own
// (the same world, the same command set); this program only carries their calls.
#include "linklibs/dorvc.h"
#include "linklibs/vel58c.h"
#include "simulator/hayes.h"
#include "simulator/ostrelsim.h"
#include "simulator/world.h"
#include "simulator/remotecall.h"
#include "simulator/serialline.h"
#include "simulator/linetime.h"
#include "simulator/wire.h"
#include "simulator/udpguard.h"
#include "common/comdevice.h"
#include "common/safefile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <utility>
#include <thread>
#include <unistd.h>

using namespace ostrelsim;

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// What the backstop removes when a stop takes too long: the link and the scratch folder.
char linkToRemove[4096] = {};
char scratchToRemove[4096] = {};
char folderToRemove[4096] = {};

void onAlarm(int) {
    if (linkToRemove[0])
        ::unlink(linkToRemove);
    if (scratchToRemove[0])
        ::unlink(scratchToRemove);
    if (folderToRemove[0])
        ::rmdir(folderToRemove);
    _exit(0);
}

// The loops look at the flag between frames; whatever holds them longer (a terminal's long
// answer delay), the alarm ends the program a second later all the same.
void onSignal(int) {
    stopRequested = 1;
    alarm(1);
}

const char *const Usage =
    "Usage: ostrel-termsim [options]\n"
    "Serves a world's terminals on a pseudo-terminal and prints its path; answers a Hayes\n"
    "modem's AT commands on it; with --udp also serves the Ethernet box (mode 6).\n"
    "\n"
    "  --world FILE        the world file (default: MOXTREL_SIM_WORLD, else the built-in world)\n"
    "  --link PATH         also make PATH a symbolic link to the pseudo-terminal\n"
    "  --udp PORT          serve the Ethernet box on 127.0.0.1 PORT (0: pick a free port);\n"
    "                      prints \"udp 127.0.0.1:PORT\"\n"
    "  --no-pty            no pseudo-terminal: the UDP port only\n"
    "  --baud N            the line's speed, for the time frames take (default 57600)\n"
    "  --instant           answer at once: no line time, no answer delays\n"
    "  --drop N            drop one frame in N, received or sent, at random (the same every run)\n"
    "  --corrupt N         corrupt one byte of every N-th frame sent\n"
    "  --duplicate N       take or send one frame in N twice, at random\n"
    "  --reorder N         take or send one frame in N after the next one, at random\n"
    "  --delay MS          answer every request MS milliseconds late\n"
    "  --silent-after S    stop answering S seconds after the start\n"
    "                      (the faults apply to the pseudo-terminal and the UDP port alike)\n"
    "  --help              this text\n"
    "\n"
    "A world with the line \"dialup\" puts the terminals behind the modem: frames reach\n"
    "them only between \"ATDT<number>\" answered \"CONNECT <baud>\" and the escape\n"
    "\"+++\" (1 s guard time) followed by \"ATH0\". A \"busy\" number answers \"BUSY\".\n";

struct Options {
    std::string world;
    std::string link;
    int baud = 57600;
    bool instant = false;
    long drop = 0;
    long corrupt = 0;
    long delayMs = 0;
    long duplicate = 0;
    long reorder = 0;
    double silentAfter = -1;
    long udpPort = -1; // -1: no UDP port
    bool pty = true;
};

// Accepts only a complete decimal number within min and max. "12x" stops at the x and fails, an
// empty string fails because strtol consumes nothing, and an overflow shows in errno, which is
// cleared first because strtol leaves it alone on success. `out` changes only on success.
bool number(const char *text, long min, long max, long &out) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < min || v > max)
        return false;
    out = v;
    return true;
}

struct Counts {
    unsigned long served = 0, dropped = 0, corrupted = 0, frames = 0, duplicated = 0, reordered = 0;
};

// Keeps at most `bound` entries, forgetting the one used longest ago.
template <typename Key, typename Value> Value &recent(std::map<Key, Value> &entries, const Key &key, size_t bound,
                                                      uint64_t &clock) {
    auto it = entries.find(key);
    if (it == entries.end()) {
        if (entries.size() >= bound) {
            auto oldest = entries.begin();
            for (auto e = entries.begin(); e != entries.end(); ++e)
                if (e->second.used < oldest->second.used)
                    oldest = e;
            entries.erase(oldest);
        }
        it = entries.emplace(key, Value{}).first;
    }
    it->second.used = ++clock;
    return it->second;
}

// The terminal side of one call: runs it on this process's simulated line.
class TerminalSide {
public:
    // `baud`: what the modem's CONNECT reports.
    TerminalSide(std::string scratch, int baud) : scratch_(std::move(scratch)), baud_(baud) {}

    // The answer, or nothing when the terminal keeps silent. `sender`: who asked (the
    // pseudo-terminal's caller, or a UDP sender); PostCommand's replies are kept per sender
    // and connection, so that they go to the caller that asked.
    std::optional<remote::Answer> serve(uint64_t sender, uint8_t address, const remote::Request &q) {
        // The poller's calls: every poll is answered, also where no terminal is.
        if (q.function == "PollTerm" || q.function == "SendMsg")
            return poll(address, q);
        if (!channelFor(q.device))
            return std::nullopt;
        // What reaches the UDP port reaches the box, whatever address it has saved.
        if (q.device == 6)
            ostrelsim_address_box();
        const bool boxCall = q.function == "LvxCommand" || q.function == "LvxReset";
        if (!boxCall && q.function != "SetTerminal" && ChgTerminal(address) != 0)
            return std::nullopt; // nobody at that address
        if (q.function == "FileRoom" || q.function == "FileSize")
            return lookUp(q);
        // The password the caller's library holds comes with each call that needs it.
        const bool guarded = q.function == "SetParameter" || q.function == "SetDate" || q.function == "SetTime";
        if (guarded)
            SetPassword(q.texts.size() >= 2 ? q.texts[1].c_str() : "");
        std::deque<std::string> &replies = recent(replies_, std::make_pair(sender, q.connection), 256, clock_).queue;
        std::vector<std::string> buffers;
        for (const remote::OutBuffer &b : q.buffers) {
            std::string s(b.capacity - 1, b.filler == '\0' ? '-' : b.filler);
            s.push_back('\0');
            buffers.push_back(std::move(s));
        }
        auto text = [&](size_t i) -> const char * { return i < q.texts.size() ? q.texts[i].c_str() : nullptr; };
        auto integer = [&](size_t i) { return i < q.ints.size() ? q.ints[i] : -1; };
        auto buffer = [&](size_t i) -> char * { return i < buffers.size() ? buffers[i].data() : nullptr; };
        const std::string &f = q.function;
        int32_t r = -1;
        std::optional<std::string> file; // RecvFile's: the file, byte for byte
        if (f == "SetTerminal")
            r = SetTerminal(integer(0));
        else if (f == "SendCommand" && text(0) && buffer(0))
            r = SendCommand(text(0), buffer(0));
        else if (f == "PostCommand" && text(0))
            r = post(text(0), replies);
        else if (f == "GetResponse" && buffer(0) && !replies.empty()) {
            writeText(buffer(0), buffers[0].size(), replies.front());
            replies.pop_front();
            r = 0;
        } else if (f == "GetResponse" && buffer(0))
            r = GetResponse(buffer(0));
        else if (f == "GetAllParams" && buffer(0))
            r = GetAllParams(buffer(0));
        else if (f == "SetAllParams" && text(0))
            r = SetAllParams(text(0));
        else if (f == "GetMsgEx" && buffer(0))
            r = GetMsgEx(buffer(0));
        else if (f == "ListFiles" && text(0) && buffer(0))
            r = ListFiles(text(0), buffer(0));
        else if (f == "ViewFile" && text(0) && buffer(0))
            r = ViewFile(text(0), buffer(0), static_cast<int32_t>(buffers[0].size()));
        else if (f == "DeleFile" && text(0))
            r = DeleFile(text(0));
        else if (f == "ChgDrv" && text(0))
            r = ChgDrv(text(0));
        else if (f == "GetTime" && buffer(0))
            r = GetTime(buffer(0));
        else if (f == "GetDate" && buffer(0))
            r = GetDate(buffer(0));
        else if (f == "SetTime" && text(0))
            r = SetTime(text(0));
        else if (f == "SetDate" && text(0))
            r = SetDate(text(0));
        else if (f == "GetParameter" && buffer(0))
            r = GetParameter(integer(0), buffer(0));
        else if (f == "SetParameter" && text(0))
            r = SetParameter(integer(0), text(0));
        else if (f == "SendFile" && text(1))
            r = viaScratch(q.texts[0], [&](const char *path) { return SendFile(path, text(1), integer(0), integer(1)); });
        else if (f == "SendPrg" && text(0))
            r = viaScratch(q.texts[0], [&](const char *path) { return SendPrg(path); });
        else if (f == "RecvFile" && text(0))
            r = receive(text(0), file);
        else if (f == "LvxCommand" && text(0) && buffer(0))
            r = LvxCommand(text(0), buffer(0));
        else if (f == "LvxReset")
            r = LvxReset();
        else
            return remote::Answer{q.connection, -1, 4, {}}; // not a call of this line
        remote::Answer a;
        a.connection = q.connection;
        a.result = r;
        std::string error(130, '-');
        error.push_back('\0');
        a.error = r == 0 && f == "GetResponse" ? 0 : GetError(error.data());
        if (guarded)
            SetPassword("");
        // A silent or garbled terminal gives no answer at all on a real line.
        if (r < 0 && (a.error == 2 || a.error == 3 || (a.error == 5 && f == "SetTerminal")) && f != "GetResponse" &&
            f != "GetMsgEx")
            return std::nullopt;
        if (file)
            a.buffers.push_back(std::move(file));
        for (size_t i = 0; i < buffers.size(); ++i) {
            const std::string_view b(buffers[i]);
            const std::string_view t = b.substr(0, b.find('\0'));
            // Untouched buffers stay untouched at the caller.
            if (t.size() == buffers[i].size() - 1 && t.find_first_not_of(q.buffers[i].filler) == std::string_view::npos)
                a.buffers.emplace_back(std::nullopt);
            else
                a.buffers.emplace_back(std::string(t));
        }
        return a;
    }

    // The modem's dial, decided by the world (its busy numbers); the call stays up on the
    // simulated line too, so that a dial-up world's terminals answer.
    std::string dial(const std::string &number) {
        if (!channelFor(3))
            return "NO CARRIER";
        // A result of 0 becomes CONNECT with the configured speed, "CONNECT 57600" by default, -2
        // becomes BUSY, and other results become NO CARRIER. The number is kept only on success,
        // because channelFor dials it again after a change of channel.
        const int32_t r = DialNumber("", number.c_str(), 0);
        if (r == 0)
            dialled_ = number;
        return r == 0 ? "CONNECT " + std::to_string(baud_) : r == -2 ? "BUSY" : "NO CARRIER";
    }

    // The number is forgotten along with the call; otherwise the next change of channel would dial
    // it again and bring back a call the modem has ended.
    void hangUp() {
        dialled_.clear();
        HangUp();
    }

private:
    // The reply of a PostCommand, kept for its caller's GetResponse.
    int32_t post(const char *command, std::deque<std::string> &replies) {
        std::string reply(64 * 1024, '-');
        const int32_t r = SendCommand(command, reply.data());
        if (r >= 0) {
            if (replies.size() >= MaxQueue)
                replies.pop_front();
            replies.emplace_back(reply.c_str());
        }
        return r;
    }

    // Before a transfer: whether the drive has room for a file of the bytes (FileRoom), or
    // the size of the file to come (FileSize).
    std::optional<remote::Answer> lookUp(const remote::Request &q) {
        Call lock("ostrel-termsim"); // the world's lock; not logged
        if (!routeUp(lock)) {
            const int32_t e = lock.world().lib.errorNumber;
            return e == NoAnswer ? std::nullopt : std::optional<remote::Answer>(remote::Answer{q.connection, -1, e, {}});
        }
        World &w = lock.world();
        Terminal *t = terminalAt(w, w.lib.channel.address, zeroAddressMode(w.lib.channel.device));
        if (!t || q.texts.empty())
            return std::nullopt;
        const bool room = q.function == "FileRoom";
        int32_t error = NoError;
        int32_t result = 0;
        auto ref = terminalFileName(*t, q.texts[0].c_str());
        if (t->bootLoader)
            error = InBootLoader;
        else if (!ref || (room && (q.ints.empty() || q.ints[0] < 0)))
            error = BadArgument;
        else if (room)
            error = roomFor(*t, *ref, static_cast<size_t>(q.ints[0]));
        else if (auto file = readFile(*t, *ref))
            result = static_cast<int32_t>(std::min<size_t>(file->text.size(), INT32_MAX));
        else
            error = FileNotFound;
        return remote::Answer{q.connection, error == NoError ? result : -1, error, {}};
    }

    // PollTerm and SendMsg on this line's terminals; the buffer comes back only as written.
    std::optional<remote::Answer> poll(uint8_t address, const remote::Request &q) {
        if (!pollerReady_)
            for (int port = 1; port <= 255 && !pollerReady_; ++port)
                pollerReady_ = InitV58(port, 0, 254, 0) == 0;
        if (q.buffers.size() != 1 || (q.function == "SendMsg" && q.texts.size() != 1))
            return remote::Answer{q.connection, -1, 4, {}};
        std::string buffer;
        if (q.function == "SendMsg")
            buffer = q.texts[0].substr(0, q.texts[0].find('\0'));
        else
            buffer.assign(q.buffers[0].capacity - 1, q.buffers[0].filler == '\0' ? '-' : q.buffers[0].filler);
        const std::string before = buffer;
        buffer.push_back('\0');
        const int32_t r = q.function == "SendMsg" ? SendMsg(address, buffer.data()) : PollTerm(address, buffer.data());
        remote::Answer a{q.connection, r, 0, {}};
        const std::string after(buffer.c_str());
        if (after == before)
            a.buffers.emplace_back(std::nullopt);
        else
            a.buffers.emplace_back(after); // a message begins with its source address, never 0
        return a;
    }

    // Keeps one channel open and reuses it while requests name the same device. device_ starts at
    // -1, which no uint8_t equals, so the first request opens a channel. A failed open puts it
    // back to -1, so the next request tries again instead of using a closed channel.
    bool channelFor(uint8_t device) {
        if (device == device_)
            return true;
        ExitCOMM();
        if (InitCOMM(1, device, 9600, 0) < 1 && InitCOMM(8499, 6, 0, 0) < 1) {
            device_ = -1;
            return false;
        }
        device_ = device;
        // A new channel ends the simulated call: the modem's call is still up.
        if (!dialled_.empty() && device != 6)
            DialNumber("", dialled_.c_str(), 0);
        return true;
    }

    // The folder of the files that cross the line is this program's own, but a clean-up of
    // the temporary folder (by age, by hand) may take it away while the program runs: then a
    // new one of its own is made (never one that someone else may have put in its place),
    // rather than every later transfer failing.
    void keepFolder() {
        const std::string folder = scratch_.substr(0, scratch_.rfind('/'));
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0777) == 0700)
            return;
        auto fresh = std::make_unique<common::OwnTempFolder>("ostrel-termsim-");
        if (!*fresh)
            return;
        remade_ = std::move(fresh);
        scratch_ = remade_->path() + "/file";
        std::snprintf(scratchToRemove, sizeof scratchToRemove, "%s", scratch_.c_str());
        std::snprintf(folderToRemove, sizeof folderToRemove, "%s", remade_->path().c_str());
    }

    template <typename Call> int32_t viaScratch(const std::string &content, Call call) {
        keepFolder();
        {
            std::ofstream out(scratch_, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        int32_t r = call(scratch_.c_str());
        std::remove(scratch_.c_str());
        return r;
    }

    int32_t receive(const char *name, std::optional<std::string> &file) {
        keepFolder();
        int32_t r = RecvFile(name, scratch_.c_str());
        if (r >= 0) {
            std::ifstream in(scratch_, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            file = s.str();
        }
        std::remove(scratch_.c_str());
        return r;
    }

    struct Replies {
        std::deque<std::string> queue;
        uint64_t used = 0;
    };

    std::string scratch_;
    std::unique_ptr<common::OwnTempFolder> remade_; // made again after a clean-up took the first
    int baud_;
    int device_ = -1;
    std::string dialled_;
    bool pollerReady_ = false;
    std::map<std::pair<uint64_t, uint32_t>, Replies> replies_;
    uint64_t clock_ = 0;
};

// One far end the program talks with: the pseudo-terminal's caller, or one UDP sender.
struct Peer {
    wire::Reader reader; // the stream of the pseudo-terminal
    wire::Assembler assembler;
    std::optional<wire::Frame> heldBack; // --reorder: taken after the next frame
    uint64_t used = 0;
};

// The last request of one connection (its mark) from one sender and its answer: a request
// sent again because its answer was lost is answered again, not run twice.
struct LastAnswer {
    uint8_t address = 0, sequence = 0;
    uint64_t request = 0; // its digest
    std::optional<std::string> answer;
    uint64_t used = 0;
};

class Server {
public:
    Server(int pty, int keep, int udp, bool dialUp, const Options &o, TerminalSide &side)
        : pty_(pty), keep_(keep), udp_(udp), dialUp_(dialUp), o_(o), side_(side),
          modem_(
              [this](const std::string &number) {
                  std::string verdict = side_.dial(number);
                  // The caller holds the port as it dials: a close of it from now on, however
                  // soon (a program that ends at once, a crash), hangs the call up.
                  if (verdict.rfind("CONNECT", 0) == 0)
                      portHeld_ = portLocked();
                  return verdict;
              },
              [this] { side_.hangUp(); }) {}

    // Closes of the port's far end are heard as they happen (`notify`: an inotify
    // descriptor watching them, or -1).
    void run(int notify) {
        while (!stopRequested) {
            pollfd p[3] = {{pty_, POLLIN, 0}, {udp_, POLLIN, 0}, {notify, POLLIN, 0}};
            // A pending escape needs a look when its guard time is over.
            const int ready = ::poll(p, 3, 50);
            if (ready > 0 && (p[2].revents & POLLIN))
                portClosed(notify);
            watchPort();
            onModem(modem_.tick(std::chrono::steady_clock::now()));
            if (ready <= 0)
                continue;
            if (p[0].revents & POLLIN)
                readPty();
            if (p[1].revents & POLLIN)
                readUdp();
        }
    }

    Counts counts;
    size_t garbled = 0;
    size_t rejected() const { return line_.reader.rejected() + rejectedDatagrams_; }

private:
    // A port held by its caller while a call is up (the stand-in locks it) that is let go
    // again was closed: DTR went low, and the modem hangs up.
    void watchPort() {
        if (keep_ < 0)
            return;
        const bool locked = portLocked();
        // The terminal's exclusive mode belongs to the port's holder: once no one holds the
        // port it is cleared, so that a holder killed without closing leaves no port that
        // only root may open (this end keeps the pseudo-terminal open, so the system does
        // not clear it on the last close).
        if (!locked)
            ::ioctl(keep_, TIOCNXCL);
        if (!modem_.callUp()) {
            portHeld_ = false;
            return;
        }
        if (locked) {
            portHeld_ = true;
            return;
        }
        if (portHeld_)
            modem_.dropDtr();
        portHeld_ = false;
    }

    // The caller closed the port (its program ended, or crashed): on a real modem DTR went
    // low, and the call ends at once.
    void portClosed(int notify) {
        char events[4096];
        while (::read(notify, events, sizeof events) > 0) {
        }
        if (modem_.callUp())
            modem_.dropDtr();
        portHeld_ = false;
    }

    // Whether a caller holds the port's lock.
    bool portLocked() const {
        if (keep_ < 0)
            return false;
        if (::flock(keep_, LOCK_SH | LOCK_NB) != 0)
            return true;
        ::flock(keep_, LOCK_UN);
        return false;
    }

    // Bytes sent at another speed than the line's own arrive as garbage, as on a real line.
    void garbleAtWrongSpeed(char *bytes, size_t n) {
        termios tio{};
        if (tcgetattr(pty_, &tio) != 0 || ownSpeed_ == B0 || cfgetospeed(&tio) == ownSpeed_)
            return;
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>((static_cast<unsigned char>(bytes[i]) >> 1) ^ 0x5A);
        garbled += n;
    }

    void readPty() {
        char buf[4096];
        ssize_t n = ::read(pty_, buf, sizeof buf);
        if (n <= 0) {
            // No one has the other end open: wait for the next caller.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        garbleAtWrongSpeed(buf, static_cast<size_t>(n));
        const hayes::Modem::Output out = modem_.feed(std::string_view(buf, static_cast<size_t>(n)),
                                                     std::chrono::steady_clock::now());
        onModem(out);
    }

    // Bytes the modem let through reach the terminals while a call is online, or always when
    // the terminals are wired to the line (a world without "dialup").
    void onModem(const hayes::Modem::Output &out) {
        if (!out.reply.empty() && !silentNow())
            writePty(out.reply);
        if (out.data.empty() || (dialUp_ && !modem_.online()))
            return;
        const bool silent = silentNow();
        line_.reader.feed(out.data);
        while (auto frame = line_.reader.next())
            take(line_, 0, *frame, silent, [this](const std::string &f) {
                // Anything the caller sends meanwhile means it has moved on (it sends again
                // only once an answer has ended): the rest of this one is no use to it.
                pollfd p{pty_, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0)
                    return false;
                writePty(f);
                return true;
            });
    }

    void readUdp() {
        for (int i = 0; i < 64; ++i) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                return;
            if (!guard_.allows(from)) { // another user's, or a socket already gone
                rejectedDatagrams_ += static_cast<size_t>(n);
                continue;
            }
            // The UDP senders' keys stay apart from the pseudo-terminal's 0.
            const uint64_t key = (uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port) + 1;
            Peer &peer = recent(peers_, key, 64, clock_);
            const bool silent = silentNow();
            // One datagram, whole frames only: nothing carries over to the next.
            wire::Reader reader;
            reader.feed(std::string_view(buf, static_cast<size_t>(n)));
            while (auto frame = reader.next())
                take(peer, key, *frame, silent, [this, from](const std::string &f) {
                    pacer_.before(f.size());
                    ::sendto(udp_, f.data(), f.size(), 0, reinterpret_cast<const sockaddr *>(&from), sizeof from);
                    return true;
                });
            rejectedDatagrams_ += reader.rejected();
        }
    }

    // A negative limit means never silent, and 0 means silent from the first request.
    bool silentNow() const {
        return o_.silentAfter >= 0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() >= o_.silentAfter;
    }

    // One frame in N at random: a fixed every-N-th would always hit a message of N frames
    // and its repetitions alike.
    bool dropThis() {
        // Call this exactly once per frame, because it both counts the frame and, with --drop set,
        // draws the next random number. A drop value of 1 loses each frame, since any number
        // modulo 1 is 0.
        ++counts.frames;
        if (o_.drop > 0 && random_() % static_cast<unsigned long>(o_.drop) == 0) {
            ++counts.dropped;
            return true;
        }
        return false;
    }

    // One frame in N, as a relay that duplicates or reorders datagrams does it.
    bool oneIn(long n) { return n > 0 && random_() % static_cast<unsigned long>(n) == 0; }

    // Hands a frame on as such a relay does: held back for the next one to overtake, or
    // given (`give(frame, twice)`), then the one held back before it. False when `give`
    // could not hand one on.
    template <typename T, typename Give> bool relay(std::optional<T> &heldBack, T frame, Give give) {
        if (oneIn(o_.reorder) && !heldBack) {
            ++counts.reordered;
            heldBack = std::move(frame);
            return true;
        }
        const bool twice = oneIn(o_.duplicate);
        counts.duplicated += twice ? 1 : 0;
        if (!give(frame, twice))
            return false;
        const std::optional<T> late = std::exchange(heldBack, std::nullopt);
        return !late || give(*late, false);
    }

    template <typename Send> void take(Peer &peer, uint64_t sender, const wire::Frame &frame, bool silent, Send send) {
        if (frame.kind & wire::Reply)
            return;
        if (dropThis())
            return;
        relay(peer.heldBack, frame, [&](const wire::Frame &f, bool twice) {
            for (int i = 0; i < (twice ? 2 : 1); ++i)
                join(peer, sender, f, silent, send);
            return true;
        });
    }

    template <typename Send> void join(Peer &peer, uint64_t sender, const wire::Frame &frame, bool silent, Send send) {
        auto added = peer.assembler.add(frame);
        boundPending(peers_, PendingBytes);
        if (!added.whole || silent)
            return;
        answer(sender, frame.address, frame.sequence, frame.kind & wire::SendingMask, *added.whole, send);
    }

    template <typename Send>
    void answer(uint64_t sender, uint8_t address, uint8_t sequence, uint8_t sending, const std::string &payload,
                Send send) {
        auto request = remote::decodeRequest(payload);
        if (!request)
            return;
        boundAnswers(answers_, AnswerBytes);
        const uint64_t digest = requestDigest(payload);
        LastAnswer &last = recent(answers_, std::make_pair(sender, request->connection), 256, clock_);
        // A request of this connection sent again because its answer was lost is answered
        // again, not run again; another connection's request never matches (its mark differs).
        if (!(address == last.address && sequence == last.sequence && digest == last.request)) {
            if (o_.delayMs > 0 && !pause(std::chrono::milliseconds(o_.delayMs)))
                return;
            auto a = side_.serve(sender, address, *request);
            last.address = address;
            last.sequence = sequence;
            last.request = digest;
            last.answer = a ? std::optional<std::string>(remote::encode(*a)) : std::nullopt;
        }
        if (!last.answer)
            return;
        // The answer's sending is the request's: the caller tells its sendings apart.
        std::optional<std::string> heldBack; // --reorder: sent after the next frame
        for (std::string f : wire::encodeMessage(address, sequence, wire::Reply, *last.answer, sending)) {
            if (silentNow() || stopRequested)
                return; // it goes silent in the middle of an answer too
            if (dropThis())
                continue;
            if (o_.corrupt > 0 && counts.frames % static_cast<unsigned long>(o_.corrupt) == 0) {
                f[wire::HeaderBytes + (counts.frames / 7) % (f.size() - wire::HeaderBytes)] ^= 0x5A;
                ++counts.corrupted;
            }
            const bool sent = relay(heldBack, std::move(f), [&](const std::string &frame, bool twice) {
                if (!send(frame) || (twice && !send(frame)))
                    return false;
                ++counts.served;
                return true;
            });
            if (!sent)
                return;
        }
        if (heldBack && send(*heldBack)) // the last frame overtaken by none: it comes last all the same
            ++counts.served;
    }

    // Waits, a stop cutting it short; false when stopped.
    static bool pause(std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (!stopRequested && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
        return !stopRequested;
    }

    // Writes at the line's pace, a few bytes at a time, so that a stop is heard between them.
    void writePty(const std::string &bytes) {
        const double byte = byteSeconds(o_.baud, 10);
        const size_t piece = std::max<size_t>(1, static_cast<size_t>(0.05 / byte));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        size_t at = 0;
        while (at < bytes.size() && !stopRequested) {
            const size_t end = std::min(bytes.size(), at + piece);
            const size_t from = at;
            while (at < end && std::chrono::steady_clock::now() < deadline && !stopRequested) {
                ssize_t n = ::write(pty_, bytes.data() + at, end - at);
                if (n > 0) {
                    at += static_cast<size_t>(n);
                } else {
                    pollfd p{pty_, POLLOUT, 0};
                    ::poll(&p, 1, 20);
                }
            }
            if (at < end)
                return; // nobody reads: the line is stuck
            pace(LineId::Terminal, static_cast<double>(at - from) * byte);
        }
    }

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int pty_;
    int keep_;
    int udp_;
    bool dialUp_;
    const Options &o_;
    TerminalSide &side_;
    hayes::Modem modem_;
    Peer line_;
    std::map<uint64_t, Peer> peers_;
    UdpGuard guard_{::geteuid()};
    // What the UDP senders' partial requests and the answers kept for them hold at most.
    static constexpr size_t PendingBytes = 8 * 1024 * 1024, AnswerBytes = 8 * 1024 * 1024;
    std::map<std::pair<uint64_t, uint32_t>, LastAnswer> answers_;
    uint64_t clock_ = 0;
    bool portHeld_ = false;
    const speed_t ownSpeed_ = static_cast<speed_t>(termiosSpeed(o_.baud));
    size_t rejectedDatagrams_ = 0;
    DatagramPacer pacer_;
    std::minstd_rand random_{20261215};
};

bool parse(int argc, char **argv, Options &o, bool &help) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        long n = 0;
        const char *v = nullptr;
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--instant") {
            o.instant = true;
        } else if (a == "--world" && (v = value())) {
            o.world = v;
        } else if (a == "--link" && (v = value())) {
            o.link = v;
        } else if (a == "--udp" && (v = value()) && number(v, 0, 65535, n)) {
            o.udpPort = n;
        } else if (a == "--no-pty") {
            o.pty = false;
        } else if (a == "--baud" && (v = value()) && number(v, 300, 921600, n)) {
            o.baud = static_cast<int>(n);
        } else if (a == "--drop" && (v = value()) && number(v, 1, 1000000, n)) {
            o.drop = n;
        } else if (a == "--duplicate" && (v = value()) && number(v, 1, 1000000, n)) {
            o.duplicate = n;
        } else if (a == "--reorder" && (v = value()) && number(v, 1, 1000000, n)) {
            o.reorder = n;
        } else if (a == "--corrupt" && (v = value()) && number(v, 1, 1000000, n)) {
            o.corrupt = n;
        } else if (a == "--delay" && (v = value()) && number(v, 0, 60000, n)) {
            o.delayMs = n;
        } else if (a == "--silent-after" && (v = value()) && number(v, 0, 86400, n)) {
            o.silentAfter = static_cast<double>(n);
        } else {
            std::fprintf(stderr, "ostrel-termsim: bad option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    bool help = false;
    if (!parse(argc, argv, o, help)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!o.pty && o.udpPort < 0) {
        std::fputs("ostrel-termsim: --no-pty needs --udp\n", stderr);
        std::fputs(Usage, stderr);
        return 2;
    }
    // This process is the terminal side: its own calls stay on its in-process line.
    common::forgetComDevices();
    unsetenv("MOXTREL_UDP");
    ostrelsim_reset();
    ostrelsim_set_timing(o.instant ? 0 : 1);
    setBytesOnRealLine(true);
    if (!o.world.empty() && ostrelsim_load_world(o.world.c_str()) != 0) {
        std::fprintf(stderr, "ostrel-termsim: world file %s cannot be used\n", o.world.c_str());
        return 1;
    }

    bool dialUp = false;
    {
        Call lock("ostrel-termsim"); // the world's lock; not logged
        dialUp = lock.world().dialUp;
    }

    int master = -1, keep = -1;
    std::string slave;
    if (o.pty) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("ostrel-termsim: pseudo-terminal");
            return 1;
        }
        const char *slaveName = ptsname(master);
        slave = slaveName ? slaveName : "";
        // Keep the far end open and raw, so the line neither echoes nor closes between callers.
        keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (keep < 0 || tcgetattr(keep, &tio) != 0) {
            std::perror("ostrel-termsim: pseudo-terminal");
            return 1;
        }
        cfmakeraw(&tio);
        // The line's own speed: a caller that sets none speaks at it.
        if (const unsigned own = termiosSpeed(o.baud); own != B0) {
            cfsetispeed(&tio, static_cast<speed_t>(own));
            cfsetospeed(&tio, static_cast<speed_t>(own));
        }
        tcsetattr(keep, TCSANOW, &tio);
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    // The box listens on the loopback address only.
    int udp = -1;
    uint16_t udpPort = 0;
    if (o.udpPort >= 0) {
        udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(o.udpPort));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (udp >= 0)
            widenReceiveBuffer(udp);
        if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
            ::getsockname(udp, reinterpret_cast<sockaddr *>(&at), &length) != 0) {
            std::perror("ostrel-termsim: UDP port");
            return 1;
        }
        udpPort = ntohs(at.sin_port);
    }

    if (!o.link.empty() && o.pty) {
        // Only a link of ours (to a pseudo-terminal, left by an earlier run) is replaced.
        struct stat st {};
        if (::lstat(o.link.c_str(), &st) == 0) {
            char target[256] = {};
            const ssize_t n = S_ISLNK(st.st_mode) ? ::readlink(o.link.c_str(), target, sizeof target - 1) : -1;
            if (n <= 0 || std::strncmp(target, "/dev/pts/", 9) != 0) {
                std::fprintf(stderr, "ostrel-termsim: %s exists and is not a link to a pseudo-terminal\n", o.link.c_str());
                return 1;
            }
            ::unlink(o.link.c_str());
        }
        if (::symlink(slave.c_str(), o.link.c_str()) != 0) {
            std::perror("ostrel-termsim: link");
            return 1;
        }
        std::snprintf(linkToRemove, sizeof linkToRemove, "%s", o.link.c_str());
    }
    if (o.pty)
        std::printf("%s\n", slave.c_str());
    if (udp >= 0)
        std::printf("udp 127.0.0.1:%u\n", static_cast<unsigned>(udpPort));
    std::fflush(stdout);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction alarmAction {};
    alarmAction.sa_handler = onAlarm;
    sigaction(SIGALRM, &alarmAction, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The files that cross the line pass through a folder of this program's own.
    // One a killed run left is swept when the next one is made.
    const common::OwnTempFolder scratchFolder("ostrel-termsim-");
    if (!scratchFolder) {
        std::fprintf(stderr, "ostrel-termsim: scratch folder: %s\n", scratchFolder.error().c_str());
        return 1;
    }
    const std::string folder = scratchFolder.path();
    const std::string scratch = folder + "/file";
    std::snprintf(scratchToRemove, sizeof scratchToRemove, "%s", scratch.c_str());
    std::snprintf(folderToRemove, sizeof folderToRemove, "%s", folder.c_str());
    // A GetMsgEx answers at once: a wait for a message would hold up every other caller.
    Set232TimeOut(0);
    SetWinSockTimeOut(0);
    TerminalSide side(scratch, o.baud);
    Server server(master, keep, udp, dialUp, o, side);
    int notify = o.pty ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    if (notify >= 0 && inotify_add_watch(notify, slave.c_str(), IN_CLOSE_WRITE) < 0) {
        ::close(notify);
        notify = -1; // the lock's watch alone then
    }
    server.run(notify);
    if (notify >= 0)
        ::close(notify);

    // The folder may have been made again meanwhile: its file goes; the folders go with
    // their owners.
    std::remove(scratchToRemove);
    if (!o.link.empty() && o.pty)
        ::unlink(o.link.c_str());
    if (keep >= 0)
        ::close(keep);
    if (master >= 0)
        ::close(master);
    if (udp >= 0)
        ::close(udp);
    std::fprintf(stderr,
                 "ostrel-termsim: %lu frames served, %lu dropped, %lu corrupted, %lu duplicated, %lu reordered, %zu bytes "
                 "rejected, %zu bytes at a wrong speed\n",
                 server.counts.served, server.counts.dropped, server.counts.corrupted, server.counts.duplicated,
                 server.counts.reordered, server.rejected(), server.garbled);
    return 0;
}
