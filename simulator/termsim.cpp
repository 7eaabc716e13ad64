// ostrel-termsim: a world's terminals on a pseudo-terminal, as one multi-drop line that
// speaks the framed protocol of simulator/README.md. The terminals are the simulator's own
// (the same world, the same command set); this program only carries their calls.
#include "linklibs/dorvc.h"
#include "simulator/ostrelsim.h"
#include "simulator/remotecall.h"
#include "simulator/linetime.h"
#include "simulator/wire.h"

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
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace ostrelsim;

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

const char *const Usage =
    "Usage: ostrel-termsim [options]\n"
    "Serves a world's terminals on a pseudo-terminal and prints its path.\n"
    "\n"
    "  --world FILE        the world file (default: MOXTREL_SIM_WORLD, else the built-in world)\n"
    "  --link PATH         also make PATH a symbolic link to the pseudo-terminal\n"
    "  --baud N            the line's speed, for the time frames take (default 57600)\n"
    "  --instant           answer at once: no line time, no answer delays\n"
    "  --drop N            drop one frame in N, received or sent, at random (the same every run)\n"
    "  --corrupt N         corrupt one byte of every N-th frame sent\n"
    "  --delay MS          answer every request MS milliseconds late\n"
    "  --silent-after S    stop answering S seconds after the start\n"
    "  --help              this text\n";

struct Options {
    std::string world;
    std::string link;
    int baud = 57600;
    bool instant = false;
    long drop = 0;
    long corrupt = 0;
    long delayMs = 0;
    double silentAfter = -1;
};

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
    unsigned long served = 0, dropped = 0, corrupted = 0, frames = 0;
};

// The terminal side of one call: runs it on this process's simulated line.
class TerminalSide {
public:
    explicit TerminalSide(std::string scratch) : scratch_(std::move(scratch)) {}

    // The answer, or nothing when the terminal keeps silent.
    std::optional<remote::Answer> serve(uint8_t address, const remote::Request &q) {
        if (!channelFor(q.device))
            return std::nullopt;
        if (q.function != "SetTerminal" && ChgTerminal(address) != 0)
            return std::nullopt; // nobody at that address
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
        else
            return remote::Answer{-1, 4, {}}; // not a call of this line
        remote::Answer a;
        a.result = r;
        std::string error(130, '-');
        error.push_back('\0');
        a.error = GetError(error.data());
        // A silent or garbled terminal gives no answer at all on a real line.
        if (r < 0 && (a.error == 2 || a.error == 3 || (a.error == 5 && f == "SetTerminal")) && f != "GetResponse" &&
            f != "GetMsgEx")
            return std::nullopt;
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

private:
    bool channelFor(uint8_t device) {
        if (device == device_)
            return true;
        ExitCOMM();
        if (InitCOMM(1, device, 9600, 0) < 1 && InitCOMM(8499, 6, 0, 0) < 1)
            return false;
        device_ = device;
        return true;
    }

    template <typename Call> int32_t viaScratch(const std::string &content, Call call) {
        {
            std::ofstream out(scratch_, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        int32_t r = call(scratch_.c_str());
        std::remove(scratch_.c_str());
        return r;
    }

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
    int device_ = -1;
};

class Server {
public:
    Server(int fd, const Options &o, TerminalSide &side) : fd_(fd), o_(o), side_(side) {}

    void run() {
        char buf[4096];
        while (!stopRequested) {
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, 100);
            if (ready <= 0)
                continue;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                // No one has the other end open: wait for the next caller.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const bool silent = silentNow();
            reader_.feed(std::string_view(buf, static_cast<size_t>(n)));
            while (auto frame = reader_.next()) {
                if (frame->kind & wire::Reply)
                    continue;
                if (dropThis()) {
                    continue;
                }
                auto whole = assembler_.add(*frame);
                if (!whole || silent)
                    continue;
                answer(frame->address, frame->sequence, *whole);
            }
        }
    }

    Counts counts;
    size_t rejected() const { return reader_.rejected(); }

private:
    bool silentNow() const {
        return o_.silentAfter >= 0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() >= o_.silentAfter;
    }

    // One frame in N at random: a fixed every-N-th would always hit a message of N frames
    // and its repetitions alike.
    bool dropThis() {
        ++counts.frames;
        if (o_.drop > 0 && random_() % static_cast<unsigned long>(o_.drop) == 0) {
            ++counts.dropped;
            return true;
        }
        return false;
    }

    void answer(uint8_t address, uint8_t sequence, const std::string &payload) {
        std::string reply;
        // A request sent again because its answer was lost is answered again, not rerun.
        if (address == lastAddress_ && sequence == lastSequence_ && payload == lastRequest_) {
            if (!lastAnswer_)
                return;
            reply = *lastAnswer_;
        } else {
            auto request = remote::decodeRequest(payload);
            if (!request)
                return;
            auto a = side_.serve(address, *request);
            lastAddress_ = address;
            lastSequence_ = sequence;
            lastRequest_ = payload;
            lastAnswer_ = a ? std::optional<std::string>(remote::encode(*a)) : std::nullopt;
            if (!a)
                return;
            reply = *lastAnswer_;
        }
        if (o_.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o_.delayMs));
        for (std::string f : wire::encodeMessage(address, sequence, wire::Reply, reply)) {
            if (silentNow())
                return; // it goes silent in the middle of an answer too
            if (dropThis())
                continue;
            if (o_.corrupt > 0 && counts.frames % static_cast<unsigned long>(o_.corrupt) == 0) {
                f[wire::HeaderBytes + (counts.frames / 7) % (f.size() - wire::HeaderBytes)] ^= 0x5A;
                ++counts.corrupted;
            }
            write(f);
            ++counts.served;
        }
    }

    void write(const std::string &bytes) {
        size_t at = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (at < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += static_cast<size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
        pace(LineId::Terminal, static_cast<double>(bytes.size()) * byteSeconds(o_.baud, 10));
    }

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int fd_;
    const Options &o_;
    TerminalSide &side_;
    wire::Reader reader_;
    wire::Assembler assembler_;
    std::minstd_rand random_{20261215};
    uint8_t lastAddress_ = 0, lastSequence_ = 0;
    std::string lastRequest_;
    std::optional<std::string> lastAnswer_;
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
    // This process is the terminal side: its own calls stay on its in-process line.
    for (int n = 1; n <= 255; ++n)
        unsetenv(("MOXTREL_COM" + std::to_string(n)).c_str());
    ostrelsim_reset();
    ostrelsim_set_timing(o.instant ? 0 : 1);
    setBytesOnRealLine(true);
    if (!o.world.empty() && ostrelsim_load_world(o.world.c_str()) != 0) {
        std::fprintf(stderr, "ostrel-termsim: world file %s cannot be used\n", o.world.c_str());
        return 1;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ostrel-termsim: pseudo-terminal");
        return 1;
    }
    const char *slaveName = ptsname(master);
    std::string slave = slaveName ? slaveName : "";
    // Keep the far end open and raw, so the line neither echoes nor closes between callers.
    int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    if (!o.link.empty()) {
        ::unlink(o.link.c_str());
        if (::symlink(slave.c_str(), o.link.c_str()) != 0) {
            std::perror("ostrel-termsim: link");
            return 1;
        }
    }
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    char scratch[] = "/tmp/ostrel-termsim-XXXXXX";
    int sfd = mkstemp(scratch);
    if (sfd >= 0)
        ::close(sfd);
    TerminalSide side(scratch);
    Server server(master, o, side);
    server.run();

    std::remove(scratch);
    if (!o.link.empty())
        ::unlink(o.link.c_str());
    ::close(keep);
    ::close(master);
    std::fprintf(stderr, "ostrel-termsim: %lu frames served, %lu dropped, %lu corrupted, %zu bytes rejected\n",
                 server.counts.served, server.counts.dropped, server.counts.corrupted, server.rejected());
    return 0;
}
