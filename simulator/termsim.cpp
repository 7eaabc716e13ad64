// ostrel-termsim: a world's terminals on a pseudo-terminal, as one multi-drop line that
// speaks the framed protocol of simulator/README.md, with a Hayes modem on it, and the
// Ethernet box on a UDP port of the loopback address. The terminals are the simulator's own
// (the same world, the same command set); this program only carries their calls.
#include "linklibs/dorvc.h"
#include "simulator/hayes.h"
#include "simulator/ostrelsim.h"
#include "simulator/world.h"
#include "simulator/remotecall.h"
#include "simulator/serialline.h"
#include "simulator/linetime.h"
#include "simulator/wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace ostrelsim;

namespace {

// The handler does nothing but set this flag. Server::run tests it once per pass, and its poll
// waits at most 50 ms, so main still reaches its cleanup: the scratch file and the link are
// removed after the loop, not in the handler.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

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
    "  --delay MS          answer every request MS milliseconds late\n"
    "  --silent-after S    stop answering S seconds after the start\n"
    "                      (the faults apply to the pseudo-terminal and the UDP port alike)\n"
    "  --help              this text\n"
    "\n"
    "A world with the line \"dialup\" puts the terminals behind the modem: frames reach\n"
    "them only between \"ATDT<number>\" answered \"CONNECT <baud>\" and the escape\n"
    "\"+++\" (1 s guard time) followed by \"ATH0\". A \"busy\" number answers \"BUSY\".\n";

// Zero turns off drop, corrupt and delayMs. silentAfter and udpPort use a negative value for
// "off", because 0 is a real request there: silent from the start, or a port picked by the system.
struct Options {
    std::string world;
    std::string link;
    int baud = 57600;
    bool instant = false;
    long drop = 0;
    long corrupt = 0;
    long delayMs = 0;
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

// `frames` counts what passes through dropThis in both directions, dropped frames included.
// `served` counts reply frames handed to the sender, so one answer split into three frames can add
// three.
struct Counts {
    unsigned long served = 0, dropped = 0, corrupted = 0, frames = 0;
};

// The terminal side of one call: runs it on this process's simulated line.
class TerminalSide {
public:
    // `baud`: what the modem's CONNECT reports.
    TerminalSide(std::string scratch, int baud) : scratch_(std::move(scratch)), baud_(baud) {}

    // The answer, or nothing when the terminal keeps silent.
    std::optional<remote::Answer> serve(uint8_t address, const remote::Request &q) {
        // The channel has to be open before the address is selected or the call is made, since
        // both act on whichever channel is current. Failure here is silence for the caller, not an
        // error answer.
        if (!channelFor(q.device))
            return std::nullopt;
        // What reaches the UDP port reaches the box, whatever address it has saved.
        if (q.device == 6)
            ostrelsim_address_box();
        // The two box calls are not meant for a terminal, and SetTerminal is itself the call that
        // deals with the address, so these three skip the selection. For the rest, a failed
        // ChgTerminal ends in silence.
        const bool boxCall = q.function == "LvxCommand" || q.function == "LvxReset";
        if (!boxCall && q.function != "SetTerminal" && ChgTerminal(address) != 0)
            return std::nullopt; // nobody at that address
        std::vector<std::string> buffers;
        // Each output buffer is rebuilt here at the caller's capacity, filled with the caller's
        // filler and ended by a NUL. A capacity of 5 with filler '-' gives "----" and the NUL. The
        // filler is what later shows whether the call wrote anything.
        for (const remote::OutBuffer &b : q.buffers) {
            std::string s(b.capacity - 1, b.filler == '\0' ? '-' : b.filler);
            s.push_back('\0');
            buffers.push_back(std::move(s));
        }
        // A missing text or buffer reads as null and a missing integer as -1. The chain below
        // tests the pointers it needs, so a known function with too few arguments falls through to
        // the final else and gets result -1, error 4. Testing text(1) for SendFile also proves
        // that texts[0] exists.
        auto text = [&](size_t i) -> const char * { return i < q.texts.size() ? q.texts[i].c_str() : nullptr; };
        auto integer = [&](size_t i) { return i < q.ints.size() ? q.ints[i] : -1; };
        auto buffer = [&](size_t i) -> char * { return i < buffers.size() ? buffers[i].data() : nullptr; };
        const std::string &f = q.function;
        int32_t r = -1;
        std::vector<bool> written(buffers.size(), true);
        if (f == "SetTerminal")
            r = SetTerminal(integer(0));
        else if (f == "SendCommand" && text(0) && buffer(0))
            r = SendCommand(text(0), buffer(0));
        else if (f == "PostCommand" && text(0))
            r = PostCommand(text(0));
        else if (f == "GetResponse" && buffer(0))
            r = GetResponse(buffer(0));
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
        else if (f == "RecvFile" && text(0) && buffer(0))
            r = receive(text(0), buffers[0]);
        else if (f == "LvxCommand" && text(0) && buffer(0))
            r = LvxCommand(text(0), buffer(0));
        else if (f == "LvxReset")
            r = LvxReset();
        else
            return remote::Answer{-1, 4, {}}; // not a call of this line
        // GetError is asked right after the call, before another library call can replace the
        // error. Only its code goes into the answer; the text buffer is there because the function
        // wants one.
        remote::Answer a;
        a.result = r;
        std::string error(130, '-');
        error.push_back('\0');
        a.error = GetError(error.data());
        // A silent or garbled terminal gives no answer at all on a real line.
        if (r < 0 && (a.error == 2 || a.error == 3 || (a.error == 5 && f == "SetTerminal")) && f != "GetResponse" &&
            f != "GetMsgEx")
            return std::nullopt;
        // Cuts each buffer at its first NUL and keeps the order of the request. With capacity 5
        // and filler '-', a call that writes "OK" leaves a text of 2 characters, not 4, so "OK" is
        // returned. If it writes nothing, the text is all 4 fillers and the entry is sent as
        // absent.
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

    // Gives file contents from the request to calls that want a path. The inner block closes the
    // stream before the call runs; without it, part of the contents could still sit in the
    // stream's buffer. One scratch path serves all transfers, which works because requests are run
    // one after another.
    template <typename Call> int32_t viaScratch(const std::string &content, Call call) {
        {
            std::ofstream out(scratch_, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        int32_t r = call(scratch_.c_str());
        std::remove(scratch_.c_str());
        return r;
    }

    // On success the buffer is replaced by the file's contents, cut to leave room for the NUL: a
    // 5-byte buffer and a 10-byte file give 4 bytes and the NUL. On failure the buffer keeps its
    // filler, so serve reports it as untouched.
    int32_t receive(const char *name, std::string &buffer) {
        int32_t r = RecvFile(name, scratch_.c_str());
        if (r >= 0) {
            std::ifstream in(scratch_, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            std::string text = s.str().substr(0, buffer.size() - 1);
            buffer.assign(text);
            buffer.push_back('\0');
        }
        std::remove(scratch_.c_str());
        return r;
    }

    std::string scratch_;
    int baud_;
    // The device of the open channel, or -1 when none is open.
    int device_ = -1;
    // The number of the call that is up, or empty when there is none.
    std::string dialled_;
};

// One far end the program talks with: the pseudo-terminal's caller, or one UDP peer. A
// repeated request is answered from its last answer, not run again.
struct Peer {
    wire::Reader reader; // the stream of the pseudo-terminal
    // Each peer has its own assembler, so partial messages from two UDP senders cannot mix.
    wire::Assembler assembler;
    uint8_t lastAddress = 0, lastSequence = 0;
    std::string lastRequest;
    // Empty when the terminal kept silent. A repetition of that request then meets silence again
    // without a second run.
    std::optional<std::string> lastAnswer;
};

// Carries both channels in one thread. Bytes from the pseudo-terminal pass through the modem and
// then a frame reader, while datagrams go straight to a reader. Both paths meet in take, which
// assembles requests, and in answer, which runs them on the TerminalSide and sends the reply
// through the function its caller passed in. A sleep anywhere here therefore holds up both
// channels. The options and the terminal side are held by reference and must outlive the server;
// the descriptors stay main's to close.
class Server {
public:
    Server(int pty, int udp, bool dialUp, const Options &o, TerminalSide &side)
        : pty_(pty), udp_(udp), dialUp_(dialUp), o_(o), side_(side),
          modem_([this](const std::string &number) { return side_.dial(number); }, [this] { side_.hangUp(); }) {}

    void run() {
        while (!stopRequested) {
            // A channel that is not in use has descriptor -1. poll skips negative descriptors and
            // reports no events for them, so neither read function runs for a missing channel.
            pollfd p[2] = {{pty_, POLLIN, 0}, {udp_, POLLIN, 0}};
            // A pending escape needs a look when its guard time is over.
            const int ready = ::poll(p, 2, 50);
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
    size_t rejected() const { return line_.reader.rejected() + rejectedDatagrams_; }

private:
    void readPty() {
        char buf[4096];
        ssize_t n = ::read(pty_, buf, sizeof buf);
        if (n <= 0) {
            // No one has the other end open: wait for the next caller.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        // The arrival time goes in with the bytes because the modem must tell "+++" between pauses
        // from the same characters inside data.
        const hayes::Modem::Output out = modem_.feed(std::string_view(buf, static_cast<size_t>(n)),
                                                     std::chrono::steady_clock::now());
        onModem(out);
    }

    // Bytes the modem let through reach the terminals while a call is online, or always when
    // the terminals are wired to the line (a world without "dialup").
    void onModem(const hayes::Modem::Output &out) {
        // The modem's own reply goes out whether or not a call is up, since "BUSY" or "NO CARRIER"
        // comes without one. Data, by contrast, is discarded before the frame reader while a
        // dial-up world is offline.
        if (!out.reply.empty() && !silentNow())
            writePty(out.reply);
        if (out.data.empty() || (dialUp_ && !modem_.online()))
            return;
        const bool silent = silentNow();
        line_.reader.feed(out.data);
        while (auto frame = line_.reader.next())
            take(line_, *frame, silent, [this](const std::string &f) { writePty(f); });
    }

    void readUdp() {
        // Takes at most 64 datagrams per wakeup, so a steady sender cannot keep the loop from the
        // pseudo-terminal and the modem's clock. An empty queue makes recvfrom return -1 and ends
        // the loop early.
        for (int i = 0; i < 64; ++i) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 0)
                return;
            // The 32-bit address sits above the 16-bit port, so two senders cannot share a key:
            // address value 0x0100007F with port value 0x1234 gives 0x0100007F1234. Both stay in
            // network order, as the key is only compared.
            const uint64_t key = uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
            // The map can reach 65 peers; the next new sender clears it and becomes the only
            // entry. Forgotten peers lose their last answer and any partial message, so a request
            // they repeat is run again.
            if (peers_.size() > 64 && !peers_.count(key))
                peers_.clear(); // a flood of senders: forget them all rather than grow
            Peer &peer = peers_[key];
            const bool silent = silentNow();
            // One datagram, whole frames only: nothing carries over to the next.
            wire::Reader reader;
            reader.feed(std::string_view(buf, static_cast<size_t>(n)));
            while (auto frame = reader.next())
                take(peer, *frame, silent, [this, from](const std::string &f) {
                    // One pacer covers the replies to all UDP peers. It lets about 16 KiB go at
                    // once and then holds the rate to a byte per microsecond: 17 frames of 1000
                    // bytes sent back to back reach 17000 µs, 616 over the 16384 allowed, and the
                    // last one waits that long.
                    pacer_.before(f.size());
                    ::sendto(udp_, f.data(), f.size(), 0, reinterpret_cast<const sockaddr *>(&from), sizeof from);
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

    template <typename Send> void take(Peer &peer, const wire::Frame &frame, bool silent, Send send) {
        // Only requests are handled; a frame marked as a reply is ignored and not counted.
        if (frame.kind & wire::Reply)
            return;
        if (dropThis())
            return;
        // The drop test comes first, so a lost frame never reaches the assembler, just as on a
        // real line. Silence is tested only after assembly: frames are still consumed, but nothing
        // is run or answered.
        auto whole = peer.assembler.add(frame);
        if (!whole || silent)
            return;
        answer(peer, frame.address, frame.sequence, *whole, send);
    }

    template <typename Send>
    void answer(Peer &peer, uint8_t address, uint8_t sequence, const std::string &payload, Send send) {
        // Address, sequence and payload must all match, so a reused sequence number with a
        // different request still runs. Rerunning a repetition could do harm: a second DeleFile,
        // for example, might report failure for a file the first one deleted. Only the latest
        // request of each peer is remembered.
        std::string reply;
        // A request sent again because its answer was lost is answered again, not rerun.
        if (address == peer.lastAddress && sequence == peer.lastSequence && payload == peer.lastRequest) {
            if (!peer.lastAnswer)
                return;
            reply = *peer.lastAnswer;
        } else {
            // A payload that does not decode gets no answer and leaves the remembered request in
            // place.
            auto request = remote::decodeRequest(payload);
            if (!request)
                return;
            auto a = side_.serve(address, *request);
            // The request is stored before the early return below, so a silent outcome is
            // remembered as well.
            peer.lastAddress = address;
            peer.lastSequence = sequence;
            peer.lastRequest = payload;
            peer.lastAnswer = a ? std::optional<std::string>(remote::encode(*a)) : std::nullopt;
            if (!a)
                return;
            reply = *peer.lastAnswer;
        }
        // Repetitions are delayed too. The sleep blocks the whole loop, so the other channel waits
        // as well.
        if (o_.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o_.delayMs));
        // The reply carries the request's address and sequence number, which lets the caller match
        // them. Each frame is a copy, so damage done below does not touch lastAnswer, and a
        // repeated request is encoded afresh.
        for (std::string f : wire::encodeMessage(address, sequence, wire::Reply, reply)) {
            if (silentNow())
                return; // it goes silent in the middle of an answer too
            if (dropThis())
                continue;
            if (o_.corrupt > 0 && counts.frames % static_cast<unsigned long>(o_.corrupt) == 0) {
                // Damages one byte after the header, moving on one place for every 7 frames
                // counted. With 70 frames counted and 20 bytes after the header, the offset is 10
                // % 20, or 10. XOR with a nonzero value is sure to change the byte. The frame must
                // be longer than its header, or the modulo would divide by zero.
                f[wire::HeaderBytes + (counts.frames / 7) % (f.size() - wire::HeaderBytes)] ^= 0x5A;
                ++counts.corrupted;
            }
            send(f);
            ++counts.served;
        }
    }

    void writePty(const std::string &bytes) {
        size_t at = 0;
        // The master end is non-blocking, so a caller that stops reading shows up as a failed
        // write, not a hang. The loop then waits 20 ms at a time for room, and after two seconds
        // the rest of the bytes is given up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (at < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::write(pty_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                // A write may take only part of the bytes; the next one continues from here.
                at += static_cast<size_t>(n);
            } else {
                pollfd p{pty_, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
        pace(LineId::Terminal, static_cast<double>(bytes.size()) * byteSeconds(o_.baud, 10));
    }

    // Set when the server is constructed, which is the moment --silent-after counts from.
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int pty_;
    int udp_;
    bool dialUp_;
    const Options &o_;
    TerminalSide &side_;
    hayes::Modem modem_;
    Peer line_;
    std::map<uint64_t, Peer> peers_;
    size_t rejectedDatagrams_ = 0;
    DatagramPacer pacer_;
    // The fixed seed gives the same series of random numbers in each run, so a run with the same
    // frames drops the same ones.
    std::minstd_rand random_{20261215};
};

bool parse(int argc, char **argv, Options &o, bool &help) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves past the option's value as it reads it and returns null when the command line
        // ends. The conditions below call it only after the name has matched, so a missing or
        // out-of-range value drops to the final else and is reported under the option's name.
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
    for (int n = 1; n <= 255; ++n)
        unsetenv(("MOXTREL_COM" + std::to_string(n)).c_str());
    // udpWanted reads this variable to choose a real UDP carrier. It has to be gone before the
    // first library call, or this process could send its own calls out on a real line.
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
        // The inner block releases the lock as soon as the flag is copied, before the server
        // starts making calls.
        Call lock("ostrel-termsim"); // the world's lock; not logged
        dialUp = lock.world().dialUp;
    }

    // Both stay -1 without a pseudo-terminal; poll then ignores the master, and the cleanup skips
    // both.
    int master = -1, keep = -1;
    std::string slave;
    if (o.pty) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("ostrel-termsim: pseudo-terminal");
            return 1;
        }
        const char *slaveName = ptsname(master);
        // ptsname returns storage that a later call may overwrite, so the name is copied. A null
        // result becomes an empty path, which the open below rejects.
        slave = slaveName ? slaveName : "";
        // Keep the far end open and raw, so the line neither echoes nor closes between callers.
        keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (keep < 0 || tcgetattr(keep, &tio) != 0) {
            std::perror("ostrel-termsim: pseudo-terminal");
            return 1;
        }
        cfmakeraw(&tio);
        tcsetattr(keep, TCSANOW, &tio);
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
        // Reads the current flags first so that only O_NONBLOCK is added. Without it a write to a
        // full pseudo-terminal would block, and the deadline in writePty would never be tested.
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
        // getsockname writes the bound address back into `at`. With --udp 0 that is how the port
        // the system picked becomes known and can be printed.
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

    // symlink fails on an existing name, so a link left by an earlier run is removed first. The
    // link is made before the path is printed, so a program waiting for that output can use it at
    // once.
    if (!o.link.empty() && o.pty) {
        ::unlink(o.link.c_str());
        if (::symlink(slave.c_str(), o.link.c_str()) != 0) {
            std::perror("ostrel-termsim: link");
            return 1;
        }
    }
    if (o.pty)
        std::printf("%s\n", slave.c_str());
    if (udp >= 0)
        std::printf("udp 127.0.0.1:%u\n", static_cast<unsigned>(udpPort));
    // Output to a pipe is buffered, so without the flush a program that waits for the path or port
    // would see nothing while the server runs. The UDP socket is already bound, so datagrams sent
    // on seeing this line are queued.
    std::fflush(stdout);

    // SIGINT and SIGTERM only ask the loop to end. SIGPIPE is ignored so that a failed write
    // returns an error instead of ending the process before its cleanup.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // A writable array, because mkstemp replaces the X characters with the name it chose. Only the
    // name is needed afterwards, so the descriptor is closed and the transfers open the path
    // themselves.
    char scratch[] = "/tmp/ostrel-termsim-XXXXXX";
    int sfd = mkstemp(scratch);
    if (sfd >= 0)
        ::close(sfd);
    TerminalSide side(scratch, o.baud);
    Server server(master, udp, dialUp, o, side);
    server.run();

    // Transfers remove the scratch file after use, so it may already be gone; the result is
    // ignored for that reason.
    std::remove(scratch);
    if (!o.link.empty() && o.pty)
        ::unlink(o.link.c_str());
    if (keep >= 0)
        ::close(keep);
    if (master >= 0)
        ::close(master);
    if (udp >= 0)
        ::close(udp);
    // The totals go to stderr, leaving stdout with just the path and port lines that other
    // programs read.
    std::fprintf(stderr, "ostrel-termsim: %lu frames served, %lu dropped, %lu corrupted, %zu bytes rejected\n",
                 server.counts.served, server.counts.dropped, server.counts.corrupted, server.rejected());
    return 0;
}
