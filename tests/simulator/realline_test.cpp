// The terminal link library over a real line: a pseudo-terminal, or UDP on the loopback
// address in mode 6, with ostrel-termsim at its far end, the framed protocol between them,
// with and without faults on the line, and a Hayes modem on the pseudo-terminal.
#include "simtest.h"
#include "shareduser.h"
#include "termsimproc.h"
#include "simulator/serialline.h"
#include "simulator/wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <poll.h>
#include <random>
#include <thread>

using namespace simtest;

namespace {

double secondsOf(const std::function<void()> &call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RealLine : public SimTest {
protected:
    void TearDown() override { d.ExitCOMM(); }

    // The channel opened on the pseudo-terminal in a mode, the terminal at `address` chosen.
    void openLine(int device = 3, int address = 0) {
        ASSERT_GT(d.InitCOMM(1, device, 57600, 0), 0);
        ASSERT_EQ(d.ChgTerminal(address), 0);
    }

    std::string pcPath(const std::string &name) { return std::string(dir_.path) + "/" + name; }

    // A text of `lines` numbered lines of 31 characters (with CR LF: 2 KB in 62 lines).
    static std::string lines(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "%04d line of the terminal file..", i);
            text += std::string(line).substr(0, 31) + "\r\n";
        }
        return text;
    }

    struct TempDir {
        TempDir() {
            char name[] = "/tmp/realline-XXXXXX";
            path = mkdtemp(name) ? name : "/tmp";
        }
        ~TempDir() { std::filesystem::remove_all(path); }
        std::string path;
    } dir_;
};

} // namespace

TEST_F(RealLine, CommandsFilesAndClockCrossThePseudoTerminal) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    openLine();
    EXPECT_EQ(send("ECHO over the line"), "over the line");
    EXPECT_EQ(send("DIR").substr(0, 3), "A: ");
    EXPECT_EQ(send("BOGUS"), "<-1>");
    EXPECT_EQ(lastError(), 8) << "the far end's error number comes back";

    Guarded time(130);
    ASSERT_EQ(d.GetTime(time.data()), 0);
    EXPECT_EQ(time.text().size(), 6u);
    EXPECT_EQ(d.SetDate("3240229"), 0);
    Guarded date(130);
    ASSERT_EQ(d.GetDate(date.data()), 0);
    EXPECT_EQ(date.text(), "4240229") << "the terminal keeps the weekday of the date";
    ASSERT_EQ(d.SetParameter(20, "OVER THE LINE"), 0);
    Guarded param(130);
    ASSERT_EQ(d.GetParameter(20, param.data()), 0);
    EXPECT_EQ(param.text(), "OVER THE LINE");

    // A file of many frames each way, byte for byte.
    const std::string text = lines(200);
    std::ofstream(pcPath("out.txt"), std::ios::binary) << text;
    EXPECT_EQ(d.SendFile(pcPath("out.txt").c_str(), "BIGFILE", 0, 0), 200);
    EXPECT_EQ(d.RecvFile("BIGFILE", pcPath("back.txt").c_str()), 200);
    EXPECT_EQ(readAll(pcPath("back.txt")), text);
    std::string view(32766, '-');
    view.push_back('\0');
    EXPECT_EQ(d.ViewFile("BIGFILE", view.data(), 32767), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(view.c_str()), text);

    Guarded list(8192, ' ');
    const int32_t before = d.ListFiles("*.*", list.data());
    EXPECT_NE(list.text().find("BIGFILE    6600 "), std::string::npos) << list.text();
    EXPECT_EQ(d.DeleFile("BIGFILE"), 0);
    EXPECT_EQ(d.ListFiles("*.*", list.data()), before - 1);
    EXPECT_EQ(d.RecvFile("BIGFILE", pcPath("gone.txt").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(pcPath("gone.txt")));

    // The terminals live at the far end: this process's own line never saw the file.
    EXPECT_EQ(d.ExitCOMM(), 0);
    ASSERT_GT(d.InitCOMM(2, 3, 57600, 0), 0); // COM2 is the in-process line
    EXPECT_EQ(send("TYPE BIGFILE"), "<-1>");
}

TEST_F(RealLine, MessagesAndAddressesOnTheMultiDropLine) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    openLine(2, 5);
    ASSERT_EQ(d.SetTerminal(5), 0);
    Guarded message(130);
    ASSERT_EQ(d.GetMsgEx(message.data()), 0);
    EXPECT_EQ(message.text(), "BADGE 00417 IN");
    ASSERT_EQ(d.PostCommand("ECHO later"), 0);
    Guarded reply(130);
    ASSERT_EQ(d.GetResponse(reply.data()), 0);
    EXPECT_EQ(reply.text(), "later");

    // Nobody at 9: silence, for as long as the time-out.
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    int32_t r = 0;
    double s = secondsOf([&] { r = d.SetTerminal(9); });
    EXPECT_EQ(r, -1);
    EXPECT_NEAR(s, 1.0, 0.2);
    EXPECT_EQ(lastError(), 2);
    EXPECT_EQ(send("ECHO still 5"), "still 5") << "a failed SetTerminal keeps the terminal chosen before";
}

TEST_F(RealLine, SilenceInTheMiddleOfATransferLeavesNoPcFile) {
    // 6 KB at 9600 baud takes over 6 s; the far end stops answering after 2.
    std::string world = "ports 1\nterminal 1\n  file A LONG\n";
    for (int i = 0; i < 200; ++i)
        world += "  |" + std::string(29, 'a' + i % 26) + "\n";
    std::ofstream(pcPath("world.txt")) << world;
    TermSim sim({"--world", pcPath("world.txt"), "--baud", "9600", "--silent-after", "2"});
    ASSERT_TRUE(sim.ready());
    ASSERT_GT(d.InitCOMM(1, 3, 9600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    // The PC file it would replace stays as it was; none is made where there was none.
    std::ofstream(pcPath("old.txt"), std::ios::binary) << "the old file";
    for (const char *name : {"long.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        const bool existed = std::filesystem::exists(pcPath(name));
        int32_t r = 0;
        double s = secondsOf([&] { r = d.RecvFile("LONG", pcPath(name).c_str()); });
        EXPECT_EQ(r, -1);
        EXPECT_LT(s, 5.0);
        EXPECT_EQ(std::filesystem::exists(pcPath(name)), existed);
        if (existed) {
            EXPECT_EQ(readAll(pcPath(name)), "the old file");
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path), {}), 2) << "no temporary file left";
}

TEST_F(RealLine, EthernetBoxAndTerminalsOverUdp) {
    TermSim sim({"--instant", "--udp", "0", "--no-pty"});
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
    EXPECT_EQ(send("ECHO nowhere"), "<-1>");
    EXPECT_EQ(lastError(), 2) << "no target address yet";
    ASSERT_EQ(d.ChangeAdapter("127.0.0.1"), 0);
    ASSERT_EQ(d.SetIPAddress("127.0.0.1"), 0);
    ASSERT_EQ(d.SetRemoteUDPPort(sim.udpPort()), 0);
    ASSERT_EQ(d.SetTerminal(0), 0);

    auto box = [&](const char *command) {
        Guarded reply(130);
        const int32_t r = d.LvxCommand(command, reply.data());
        return r == 0 ? reply.text() : "<" + std::to_string(r) + ">";
    };
    EXPECT_EQ(box("X").substr(0, 22), "LanvexA192.168.1.50M0.");
    EXPECT_EQ(box("N 7"), "OK");
    EXPECT_EQ(box("%"), "OK");
    EXPECT_EQ(box("N"), "N7") << "a saved field does not lose the box";
    EXPECT_EQ(box("Q"), "<-1>");
    EXPECT_EQ(lastError(), 8) << "the box's own error comes back";
    EXPECT_EQ(d.LvxReset(), 0);

    EXPECT_EQ(send("ECHO over udp"), "over udp");
    // Over 64 frames each way: the frames' places wrap.
    const std::string text = lines(700);
    std::ofstream(pcPath("out.txt"), std::ios::binary) << text;
    EXPECT_EQ(d.SendFile(pcPath("out.txt").c_str(), "BIGFILE", 0, 0), 700);
    EXPECT_EQ(d.RecvFile("BIGFILE", pcPath("back.txt").c_str()), 700);
    EXPECT_EQ(readAll(pcPath("back.txt")), text);

    // An adapter this machine does not have: nothing can leave it.
    ASSERT_EQ(d.ChangeAdapter("192.0.2.1"), 0);
    EXPECT_EQ(send("ECHO from elsewhere"), "<-1>");
    ASSERT_EQ(d.ChangeAdapter("127.0.0.1"), 0);
    EXPECT_EQ(send("ECHO back home"), "back home");

    // Without MOXTREL_UDP mode 6 is the in-process box again, which never saw the change.
    EXPECT_EQ(d.ExitCOMM(), 0);
    unsetenv("MOXTREL_UDP");
    ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
    ASSERT_EQ(d.SetIPAddress("192.168.1.50"), 0);
    ASSERT_EQ(d.SetRemoteUDPPort(8499), 0);
    EXPECT_EQ(box("N"), "N1");

    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.errors().find(": 0 frames served"), std::string::npos) << sim.errors();
}

TEST_F(RealLine, ASilentBoxAnswersMinusOneAfterTheWinSockTimeOut) {
    struct Case {
        const char *what;
        std::vector<std::string> extra;
        bool closePort;
    };
    const Case cases[] = {
        {"a box that keeps silent", {"--silent-after", "0"}, false},
        {"nobody at the port (the datagrams are refused)", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"--instant", "--udp", "0", "--no-pty"};
        options.insert(options.end(), c.extra.begin(), c.extra.end());
        TermSim sim(options);
        ASSERT_TRUE(sim.ready());
        if (c.closePort) {
            ASSERT_EQ(sim.stop(), 0);
        }
        ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
        ASSERT_EQ(d.SetIPAddress("127.0.0.1"), 0);
        ASSERT_EQ(d.SetRemoteUDPPort(sim.udpPort()), 0);
        ASSERT_EQ(d.Set232TimeOut(3), 0);
        ASSERT_EQ(d.SetWinSockTimeOut(1), 0);
        std::string reply;
        EXPECT_NEAR(secondsOf([&] { reply = send("ECHO anyone"); }), 1.0, 0.2);
        EXPECT_EQ(reply, "<-1>");
        EXPECT_EQ(lastError(), 2);
        Guarded box(130);
        int32_t r = 0;
        EXPECT_NEAR(secondsOf([&] { r = d.LvxCommand("X", box.data()); }), 1.0, 0.2);
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(box.text().find_first_not_of('-') == std::string::npos) << "nothing written";
        d.ExitCOMM();
    }
}

TEST_F(RealLine, ModemDialsCarriesFramesAndHangsUp) {
    std::ofstream(pcPath("world.txt")) << "dialup\nbusy 5550000\nterminal 1\n";
    TermSim sim({"--instant", "--world", pcPath("world.txt")});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    EXPECT_EQ(send("ECHO before"), "<-1>") << "the modem keeps frames from the terminals until CONNECT";
    EXPECT_EQ(d.HangUp(), -1) << "no call to end";

    EXPECT_EQ(d.DialNumber("ATZ", "5550000", 5), -2);
    EXPECT_EQ(lastError(), 11);
    EXPECT_EQ(send("ECHO busy"), "<-1>");

    ASSERT_EQ(d.DialNumber("ATZ", "555 1234", 5), 0);
    EXPECT_EQ(send("ECHO connected"), "connected");
    EXPECT_EQ(send("ECHO +++"), "+++") << "pluses inside a frame are data, not the escape";
    int32_t r = -1;
    EXPECT_LT(secondsOf([&] { r = d.HangUp(); }), 4.0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(send("ECHO after"), "<-1>");
    EXPECT_EQ(d.HangUp(), -1);

    ASSERT_EQ(d.DialNumber("", "5551234", 0), 0) << "time-out 0 waits the line's time-out";
    EXPECT_EQ(send("ECHO again"), "again");
}

namespace {

enum class Carrier { Pty, Udp };

// The same faults over either carrier: the pseudo-terminal in mode 3, UDP in mode 6.
class EitherCarrier : public RealLine, public ::testing::WithParamInterface<Carrier> {
protected:
    bool udp() const { return GetParam() == Carrier::Udp; }
    std::vector<std::string> options(std::vector<std::string> o) const {
        if (udp())
            o.insert(o.end(), {"--udp", "0", "--no-pty"});
        return o;
    }
    // The channel open to the far end, terminal 0 chosen, a time-out of 1 s.
    void connect(const TermSim &sim) {
        if (!udp()) {
            openLine();
            ASSERT_EQ(d.Set232TimeOut(1), 0);
            return;
        }
        ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
        ASSERT_EQ(d.ChangeAdapter("127.0.0.1"), 0);
        ASSERT_EQ(d.SetIPAddress("127.0.0.1"), 0);
        ASSERT_EQ(d.SetRemoteUDPPort(sim.udpPort()), 0);
        ASSERT_EQ(d.SetWinSockTimeOut(1), 0);
        ASSERT_EQ(d.ChgTerminal(0), 0);
    }
    // Bytes from a third party on the line: a write on the pseudo-terminal, or datagrams
    // to the UDP port.
    // On the pseudo-terminal the writer's end stays open in `held` until the caller closes
    // it: the last close of that end hangs the line up, and the far end may then lose what
    // it had not read yet.
    void inject(const TermSim &sim, const std::vector<std::string> &pieces, int &held) {
        if (!udp()) {
            held = ::open(sim.device().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(held, 0);
            for (const std::string &p : pieces)
                EXPECT_GT(::write(held, p.data(), p.size()), 0);
            return;
        }
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(sim.udpPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (const std::string &p : pieces)
            EXPECT_GE(::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        ::close(fd);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Carriers, EitherCarrier, ::testing::Values(Carrier::Pty, Carrier::Udp),
                         [](const auto &info) { return info.param == Carrier::Pty ? "Pty" : "Udp"; });

TEST_P(EitherCarrier, DroppedFramesNeverHangNorCorruptAFile) {
    TermSim sim(options({"--instant", "--drop", "10"}));
    ASSERT_TRUE(sim.ready());
    connect(sim);
    int answered = 0;
    for (int i = 0; i < 30; ++i) {
        const std::string word = "word" + std::to_string(i);
        std::string reply;
        EXPECT_LT(secondsOf([&] { reply = send("ECHO " + word); }), 1.5);
        if (reply != "<-1>") {
            EXPECT_EQ(reply, word);
            ++answered;
        }
    }
    EXPECT_GE(answered, 25) << "a lost frame is sent again";

    const std::string text = lines(62);
    std::ofstream(pcPath("two.txt"), std::ios::binary) << text;
    int32_t sent = -1;
    for (int i = 0; i < 5 && sent < 0; ++i)
        sent = d.SendFile(pcPath("two.txt").c_str(), "TWOKB", 0, 0);
    ASSERT_EQ(sent, 62);
    int received = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string pc = pcPath("in" + std::to_string(i));
        if (d.RecvFile("TWOKB", pc.c_str()) >= 0) {
            EXPECT_EQ(readAll(pc), text);
            ++received;
        } else {
            EXPECT_FALSE(std::filesystem::exists(pc));
        }
    }
    // A library that failed every receive would pass the checks above unseen.
    EXPECT_GE(received, 3) << "lost frames are sent again";
}

TEST_P(EitherCarrier, GarbageNeverCrashesEitherSide) {
    TermSim sim(options({"--instant", "--corrupt", "3"}));
    ASSERT_TRUE(sim.ready());
    // Noise with SOH bytes and false lengths among it, and well-made frames whose payload
    // is no request at all.
    std::mt19937 random(7);
    std::vector<std::string> pieces;
    for (int i = 0; i < 64; ++i) {
        std::string noise(1 + random() % 300, '\0');
        for (char &c : noise)
            c = static_cast<char>(random() % 4 == 0 ? 0x01 : random());
        pieces.push_back(noise);
    }
    for (int i = 0; i < 16; ++i) {
        std::string payload(1 + random() % 200, '\0');
        for (char &c : payload)
            c = static_cast<char>(random());
        payload[0] = 6;
        pieces.push_back(ostrelsim::wire::encode({0, static_cast<uint8_t>(i), 0, payload}));
    }
    // Before the channel opens: an open port is the channel's alone.
    int held = -1;
    inject(sim, pieces, held);
    connect(sim);
    if (held >= 0)
        ::close(held);
    int clean = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string reply = send("ECHO clean " + std::to_string(i));
        if (reply != "<-1>") {
            EXPECT_EQ(reply, "clean " + std::to_string(i));
            ++clean;
        }
    }
    EXPECT_GE(clean, 5) << "the line comes back after the noise";
    EXPECT_EQ(sim.stop(), 0) << sim.errors() << " (it must still be running)";
    EXPECT_NE(sim.errors().find("corrupted"), std::string::npos) << sim.errors();
    EXPECT_EQ(sim.errors().find(" 0 bytes rejected"), std::string::npos) << sim.errors();
}

TEST(TermSimProgram, HelpOptionsAndACleanStop) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.errors().find("ostrel-termsim: 0 frames served, 0 dropped, 0 corrupted"), std::string::npos)
        << sim.errors();

    const std::vector<std::vector<std::string>> refused = {
        {"--drop", "zero"}, {"--udp", "65536"}, {"--udp"}, {"--no-pty"}};
    for (const auto &options : refused) {
        SCOPED_TRACE(options.front() + " " + options.back());
        TermSim bad(options);
        EXPECT_FALSE(bad.ready());
        EXPECT_EQ(bad.stop(), 2);
        EXPECT_NE(bad.errors().find("Usage: ostrel-termsim"), std::string::npos);
    }

    // Both carriers at once: the link and the port both come up.
    TermSim both({"--instant", "--udp", "0"});
    ASSERT_TRUE(both.ready());
    EXPECT_GT(both.udpPort(), 0);
    EXPECT_EQ(both.stop(), 0);
}

TEST_F(RealLine, AFileLongerOnTheWireThanTheTimeOutCrossesWhole) {
    // About 23 KB: over 64 frames each way (their places wrap), and 2 s on the wire at
    // 115200 baud against a 1 s time-out, with the line's time kept at both ends.
    TermSim sim({"--baud", "115200"});
    ASSERT_TRUE(sim.ready());
    ostrelsim_set_timing(1);
    ASSERT_GT(d.InitCOMM(1, 3, 115200, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    const std::string text = lines(700);
    std::ofstream(pcPath("long.txt"), std::ios::binary) << text;
    EXPECT_EQ(d.SendFile(pcPath("long.txt").c_str(), "LONG", 0, 0), 700);
    EXPECT_EQ(d.RecvFile("LONG", pcPath("back.txt").c_str()), 700);
    EXPECT_TRUE(readAll(pcPath("back.txt")) == text) << "byte for byte";
    ostrelsim_set_timing(0);
}

TEST_P(EitherCarrier, ANewConnectionsCallsRunAndNeverTakeAnEarlierAnswer) {
    TermSim sim(options({"--instant"}));
    ASSERT_TRUE(sim.ready());
    // Terminal 5 holds three messages: each GetMsgEx takes the next one, so an answer
    // repeated from the connection before shows as the same message twice.
    const std::vector<std::string> expected{"BADGE 00417 IN", "BADGE 00932 OUT", "DOOR 2 OPEN"};
    for (const std::string &message : expected) {
        SCOPED_TRACE(message);
        connect(sim);
        ASSERT_EQ(d.ChgTerminal(5), 0);
        Guarded got(130);
        ASSERT_EQ(d.GetMsgEx(got.data()), 0);
        EXPECT_EQ(got.text(), message);
        ASSERT_EQ(d.ExitCOMM(), 0);
    }
    // A changed parameter after reconnecting: the same request text, run again.
    for (const char *value : {"FIRST", "SECOND", "FIRST"}) {
        connect(sim);
        ASSERT_EQ(d.SetParameter(20, value), 0);
        Guarded param(130);
        ASSERT_EQ(d.GetParameter(20, param.data()), 0);
        EXPECT_EQ(param.text(), value);
        ASSERT_EQ(d.ExitCOMM(), 0);
    }
}

TEST_P(EitherCarrier, FilesArriveByteForByteAndReplaceThePcFileOnlyWhole) {
    TermSim sim(options({"--instant"}));
    ASSERT_TRUE(sim.ready());
    connect(sim);
    std::string nul = std::string("before the zero ") + '\0' + " after it\r\n";
    while (nul.size() < 212)
        nul += "0123456789\r\n";
    nul.resize(210);
    nul += "\r\n";
    std::string megabyte;
    while (megabyte.size() < 1024 * 1024)
        megabyte += std::string(62, static_cast<char>('A' + megabyte.size() / 64 % 26)) + "\r\n";
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {{"empty", ""}, {"a zero byte", nul}, {"exactly 1 MB", megabyte}};
    ASSERT_EQ(d.DeleFile("C:SETUP"), 0) << "room for 1 MB on drive C";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(pcPath("out"), std::ios::binary) << c.text;
        ASSERT_GE(d.SendFile(pcPath("out").c_str(), "C:WHOLE", 0, 0), 0);
        std::ofstream(pcPath("in"), std::ios::binary) << "the old file";
        ASSERT_GE(d.RecvFile("C:WHOLE", pcPath("in").c_str()), 0);
        const std::string got = readAll(pcPath("in"));
        EXPECT_EQ(got.size(), c.text.size());
        EXPECT_TRUE(got == c.text) << "byte for byte";
    }
    EXPECT_EQ(nul.size(), 212u);
    EXPECT_EQ(megabyte.size(), 1048576u);
    // A file the terminal does not have leaves the PC file as it was.
    std::ofstream(pcPath("in"), std::ios::binary) << "kept";
    EXPECT_EQ(d.RecvFile("C:NONE", pcPath("in").c_str()), -1);
    EXPECT_EQ(readAll(pcPath("in")), "kept");
}

TEST_P(EitherCarrier, FivePercentLossOnATwentyKilobyteReceiveEndsWithinTheBound) {
    TermSim sim(options({"--instant", "--drop", "20"}));
    ASSERT_TRUE(sim.ready());
    connect(sim);
    ASSERT_EQ(udp() ? d.SetWinSockTimeOut(2) : d.Set232TimeOut(2), 0);
    const std::string text = lines(640); // 21 KB
    std::ofstream(pcPath("out"), std::ios::binary) << text;
    int32_t sent = -1;
    for (int i = 0; i < 4 && sent < 0; ++i)
        sent = d.SendFile(pcPath("out").c_str(), "LOSSY", 0, 0);
    ASSERT_EQ(sent, 640);
    // The bound for an answer of this file's size (a far end that keeps to the protocol).
    const double byte = udp() ? 1e-6 : 1.0 / 5760;
    const double bound = ostrelsim::callBound(2, 200, text.size() + 64, byte);
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        std::ofstream(pcPath("in"), std::ios::binary) << "old";
        int32_t r = 0;
        const double s = secondsOf([&] { r = d.RecvFile("LOSSY", pcPath("in").c_str()); });
        EXPECT_LT(s, bound + 0.3);
        if (r >= 0) {
            ++done;
            EXPECT_TRUE(readAll(pcPath("in")) == text);
        } else {
            EXPECT_EQ(readAll(pcPath("in")), "old");
        }
    }
    EXPECT_GE(done, 2) << "lost frames are taken from the answer's next sending";
}

namespace {

// A far end that misbehaves, on a pseudo-terminal of its own (COM3) or a UDP port: it hears
// the library's requests and answers each as its fault says.
class BadFarEnd {
public:
    enum class Fault {
        Undecodable,   // well-framed answers that are no answer
        OtherMark,     // good answers, marked for another connection
        Endless,       // an answer whose frames never end
        SameFrameOver, // the first frame of an answer, again and again
    };

    BadFarEnd(Fault fault, bool udp) : fault_(fault), udp_(udp) {
        if (udp) {
            fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof at;
            ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at);
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &length);
            port_ = ntohs(at.sin_port);
            setenv("MOXTREL_UDP", "1", 1);
        } else {
            fd_ = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(fd_);
            unlockpt(fd_);
            setenv("MOXTREL_COM3", ptsname(fd_), 1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~BadFarEnd() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        unsetenv("MOXTREL_COM3");
        unsetenv("MOXTREL_UDP");
    }
    int port() const { return port_; }

private:
    void send(const std::string &bytes) {
        if (udp_)
            ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&peer_), sizeof peer_);
        else
            (void)!::write(fd_, bytes.data(), bytes.size());
    }

    void run() {
        using namespace ostrelsim;
        wire::Reader reader;
        wire::Assembler assembler;
        std::optional<wire::Frame> request; // the last one heard, for the endless faults
        int place = 0;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[4096];
                socklen_t length = sizeof peer_;
                const ssize_t n = udp_ ? ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer_), &length)
                                       : ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    reader.feed(std::string_view(buf, static_cast<size_t>(n)));
            }
            while (auto f = reader.next()) {
                auto whole = assembler.add(*f).whole;
                auto q = whole ? remote::decodeRequest(*whole) : std::nullopt;
                if (!q)
                    continue;
                request = *f;
                place = 0;
                remote::Answer a{q->connection ^ 0x100, 0, 0, {std::string("a fine answer")}};
                if (fault_ == Fault::Undecodable)
                    for (const std::string &fr : wire::encodeMessage(f->address, f->sequence, wire::Reply, "no answer"))
                        send(fr);
                if (fault_ == Fault::OtherMark)
                    for (const std::string &fr : wire::encodeMessage(f->address, f->sequence, wire::Reply, remote::encode(a)))
                        send(fr);
            }
            if (request && (fault_ == Fault::Endless || fault_ == Fault::SameFrameOver)) {
                const uint8_t at = fault_ == Fault::Endless ? static_cast<uint8_t>(place++ & wire::FragmentMask) : 0;
                send(wire::encode({request->address, request->sequence,
                                   static_cast<uint8_t>(wire::Reply | wire::More | at), std::string(wire::MaxPayload, 'x')}));
            }
        }
    }

    Fault fault_;
    bool udp_;
    int fd_ = -1;
    int port_ = 0;
    sockaddr_in peer_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST_P(EitherCarrier, AFarEndThatNeverEndsOrNeverMakesSenseGivesMinusOneWithinTheBound) {
    const double byte = udp() ? 1e-6 : 1.0 / 5760;
    const double frame = static_cast<double>(ostrelsim::wire::MaxPayload + ostrelsim::wire::FrameOverhead) * byte;
    struct Case {
        const char *what;
        BadFarEnd::Fault fault;
        size_t buffer; // SendCommand's 130 and its zero, or a ViewFile's that takes many frames
        double bound;
    };
    const Case cases[] = {
        {"undecodable answers", BadFarEnd::Fault::Undecodable, 130, ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        {"answers marked for another connection", BadFarEnd::Fault::OtherMark, 130,
         ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        {"an answer without end", BadFarEnd::Fault::Endless, 130, ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        // Heard all the time, but nothing new: no more than the time-out and the frame's own time.
        {"the same frame over and over", BadFarEnd::Fault::SameFrameOver, 32766, 1 + 3 * frame + 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double bound = c.bound;
        BadFarEnd far(c.fault, udp());
        if (udp()) {
            ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
            ASSERT_EQ(d.SetIPAddress("127.0.0.1"), 0);
            ASSERT_EQ(d.SetRemoteUDPPort(far.port()), 0);
            ASSERT_EQ(d.SetWinSockTimeOut(1), 0);
        } else {
            ASSERT_GT(d.InitCOMM(3, 3, 57600, 0), 0);
            ASSERT_EQ(d.Set232TimeOut(1), 0);
        }
        Guarded reply(c.buffer);
        int32_t r = 0;
        const double s = secondsOf([&] {
            r = c.buffer == 130 ? d.SendCommand("ECHO hello", reply.data())
                                : d.ViewFile("HELLO", reply.data(), static_cast<int32_t>(c.buffer + 1));
        });
        EXPECT_EQ(r, -1);
        EXPECT_EQ(lastError(), 2);
        EXPECT_LT(s, bound + 0.25) << "the bound is " << bound << " s";
        EXPECT_TRUE(reply.text().find_first_not_of('-') == std::string::npos) << "nothing written";
        d.ExitCOMM();
    }
}

namespace {

// The pseudo-terminal opened as another program would, raw.
int openRaw(const std::string &device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

// Sends a line and collects what comes back until `expect` has arrived (or 3 s passed).
std::string chat(int fd, const std::string &send, const std::string &expect) {
    if (!send.empty()) {
        EXPECT_EQ(::write(fd, send.data(), send.size()), static_cast<ssize_t>(send.size()));
    }
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.find(expect) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

} // namespace

TEST_F(RealLine, ThePortIsLockedRawWithoutFlowControlAndRestoredAtExit) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    // An earlier program's settings: hardware and XON/XOFF flow control, another speed.
    const int other = openRaw(sim.device());
    ASSERT_GE(other, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(other, &before), 0);
    before.c_cflag |= CRTSCTS;
    before.c_iflag |= IXON | IXOFF;
    before.c_lflag |= ECHO;
    cfsetospeed(&before, B9600);
    cfsetispeed(&before, B9600);
    ASSERT_EQ(tcsetattr(other, TCSANOW, &before), 0);

    // While that program holds the port's lock, as terminal programs take it, it is busy.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(d.InitCOMM(1, 3, 57600, 0), -1);
    EXPECT_EQ(lastError(), 16);
    ASSERT_EQ(::flock(other, LOCK_UN), 0);

    ASSERT_GT(d.InitCOMM(1, 3, 57600, 0), 0);
    ASSERT_GT(d.InitCOMM(1, 3, 57600, 0), 0) << "its own port, opened again, is no other program's";
    termios open{};
    ASSERT_EQ(tcgetattr(other, &open), 0);
    EXPECT_EQ(open.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(open.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&open), B57600);
    EXPECT_EQ(send("ECHO raw"), "raw");
    // A second opener is refused: by the terminal's exclusive mode, or (for the superuser,
    // whom that mode lets through) by the lock.
    const int second = ::open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (second < 0) {
        EXPECT_EQ(errno, EBUSY);
    } else {
        EXPECT_NE(::flock(second, LOCK_EX | LOCK_NB), 0);
        ::close(second);
    }

    ASSERT_EQ(d.ExitCOMM(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(other, &after), 0);
    EXPECT_NE(after.c_cflag & CRTSCTS, 0u) << "the old settings are back";
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(cfgetospeed(&after), B9600);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "and the lock is gone";
    ::close(other);

    // At another speed than the far end's, what arrives is garbage: no answer.
    ASSERT_GT(d.InitCOMM(1, 3, 9600, 0), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    EXPECT_EQ(send("ECHO too slow"), "<-1>");
    EXPECT_EQ(lastError(), 2);
    d.ExitCOMM();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.errors().find(" 0 bytes at a wrong speed"), std::string::npos) << sim.errors();
}

TEST_F(RealLine, DevicesThatCannotBeOpenedOrVanishSayWhy) {
    const std::string plain = pcPath("plain-file");
    std::ofstream(plain) << "not a terminal";
    struct Case {
        const char *what;
        std::string device;
        int32_t error;
    };
    const Case cases[] = {
        {"no such device", pcPath("no-such-tty"), 14},
        {"not a terminal", plain, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("MOXTREL_COM2", c.device.c_str(), 1);
        EXPECT_EQ(d.InitCOMM(2, 3, 57600, 0), -1);
        EXPECT_EQ(lastError(), c.error);
    }
    // A device its user may not open, tried as an unprivileged user (root opens any file).
    ASSERT_NE(dir_.path, "/tmp");
    ::chmod(plain.c_str(), 0);
    ::chmod(dir_.path.c_str(), 0711);
    setenv("MOXTREL_COM2", plain.c_str(), 1);
    const std::string said = testsupport::runInChild(
        [&] { return std::to_string(d.InitCOMM(2, 3, 57600, 0) == -1 ? lastError() : 0); },
        ::geteuid() == 0 ? testsupport::kNobody : ::geteuid());
    EXPECT_EQ(said, "15") << "permission denied on the device";
    unsetenv("MOXTREL_COM2");

    // The far end gone (its pseudo-terminal closed) is told apart from a silent one, at once.
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.Set232TimeOut(3), 0);
    EXPECT_EQ(send("ECHO here"), "here");
    ASSERT_EQ(sim.stop(), 0);
    std::string reply;
    EXPECT_LT(secondsOf([&] { reply = send("ECHO gone"); }), 0.5);
    EXPECT_EQ(reply, "<-1>");
    EXPECT_EQ(lastError(), 17);
}

TEST_F(RealLine, ANumericModeDialScriptAndTheStandInsDialBothWork) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    // A dialer written for real modems, in numeric mode, as an outside program on the port.
    const int fd = openRaw(sim.device());
    ASSERT_GE(fd, 0);
    struct Step {
        std::string send, expect;
    };
    const Step script[] = {
        {"ATZ\r", "ATZ\r\r\nOK\r\n"},
        {"ATE0V0\r", "ATE0V0\r0\r"},
        {"ATS7?\r", "050\r\n0\r"},
        {"ATS7=30\r", "0\r"},
        {"ATQ9\r", "4\r"},
        {"ATDT5550000\r", "7\r"},
        {"ATDT5551234\r", "1\r"},
    };
    for (const Step &s : script) {
        SCOPED_TRACE(s.send);
        EXPECT_EQ(chat(fd, s.send, s.expect), s.expect);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(chat(fd, "+++", "0\r"), "0\r") << "the escape, after its guard time";
    EXPECT_EQ(chat(fd, "ATH0\r", "0\r"), "0\r");
    ::close(fd);

    // The stand-in's own dial with a numeric-mode init text.
    openLine();
    ASSERT_EQ(d.DialNumber("ATE0V0", "5551234", 5), 0);
    EXPECT_EQ(send("ECHO on line"), "on line");
    ASSERT_EQ(d.ExitCOMM(), 0);
    openLine();
    EXPECT_EQ(d.DialNumber("ATV0", "5550000", 5), -2);
}

TEST_F(RealLine, ExitCommHangsUpTheModem) {
    std::ofstream(pcPath("world.txt")) << "dialup\nterminal 1\n";
    TermSim sim({"--instant", "--world", pcPath("world.txt")});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    ASSERT_EQ(d.DialNumber("ATZ", "5551234", 5), 0);
    EXPECT_EQ(send("ECHO connected"), "connected");
    ASSERT_EQ(d.ExitCOMM(), 0);
    openLine();
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    EXPECT_EQ(send("ECHO still there?"), "<-1>") << "the call ended with the port's close";
    EXPECT_EQ(d.DialNumber("ATZ", "5551234", 5), 0) << "a new dial gets through";
    EXPECT_EQ(send("ECHO again"), "again");
}

TEST(TermSimProgram, AnswersArePerSenderAndConnectionAndOnlyNewRequestsAreDelayed) {
    using ostrelsim::remote::Request;
    // GetMsgEx at terminal 5, which holds three messages: a request run again takes the next.
    const Request getMessage{6, 77, "GetMsgEx", {}, {}, {{131, '-'}}};
    auto message = [](const std::optional<ostrelsim::remote::Answer> &a) {
        return a && a->buffers.size() == 1 && a->buffers[0] ? *a->buffers[0] : std::string("<none>");
    };
    {
        TermSim sim({"--instant", "--udp", "0", "--no-pty"});
        ASSERT_TRUE(sim.ready());
        RawSender a(sim.udpPort());
        EXPECT_EQ(message(a.ask(getMessage, 2)), "BADGE 00417 IN");
        // Many other senders meanwhile: a sender's last answer is not forgotten for them.
        for (int i = 0; i < 70; ++i) {
            RawSender other(sim.udpPort());
            const auto answer = other.ask({6, static_cast<uint32_t>(1000 + i), "ChgDrv", {}, {"A"}, {}}, 1);
            ASSERT_TRUE(answer) << "no answer to sender " << i;
            EXPECT_EQ(answer->result, 0);
        }
        // Sent again, as when its answer was lost: the same answer, not run twice.
        EXPECT_EQ(message(a.ask(getMessage, 2)), "BADGE 00417 IN");
        // The same request in a new connection (another mark) runs: the next message.
        Request nextConnection = getMessage;
        nextConnection.connection = 78;
        EXPECT_EQ(message(a.ask(nextConnection, 2)), "BADGE 00932 OUT");
    }
    TermSim sim({"--instant", "--udp", "0", "--no-pty", "--delay", "400"});
    ASSERT_TRUE(sim.ready());
    RawSender a(sim.udpPort());
    std::string got;
    EXPECT_GE(secondsOf([&] { got = message(a.ask(getMessage, 2)); }), 0.4) << "a new request waits its delay";
    EXPECT_EQ(got, "BADGE 00417 IN");
    EXPECT_LT(secondsOf([&] { got = message(a.ask(getMessage, 2)); }), 0.2) << "a repeated one does not";
    EXPECT_EQ(got, "BADGE 00417 IN");
}

TEST(TermSimProgram, AGetMsgExWithNothingWaitingHoldsUpNoOne) {
    // The line's time kept: a far end that waited for a message would block everyone.
    TermSim sim({"--udp", "0"});
    ASSERT_TRUE(sim.ready());
    RawSender a(sim.udpPort());
    std::optional<ostrelsim::remote::Answer> nothing;
    EXPECT_LT(secondsOf([&] { nothing = a.ask({6, 5, "GetMsgEx", {}, {}, {{131, '-'}}}, 1, 1); }), 0.3);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->result, -1);
    EXPECT_EQ(nothing->error, 2);
}

TEST(TermSimProgram, LinkScratchFolderAndAPromptStop) {
    char folder[] = "/tmp/termsim-link-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string plain = std::string(folder) + "/precious";
    std::ofstream(plain) << "keep me";
    {
        // `--link` onto a file that is not a link of its own is refused, the file kept (the
        // last --link given is the one it takes).
        TermSim refused({"--link", plain});
        EXPECT_FALSE(refused.ready());
        EXPECT_EQ(refused.stop(), 1);
        EXPECT_NE(refused.errors().find("is not a link to a pseudo-terminal"), std::string::npos);
        EXPECT_EQ(readAll(plain), "keep me");
    }

    std::string world = "ports 1\nterminal 1\n  file A LONG\n";
    for (int i = 0; i < 200; ++i)
        world += "  |" + std::string(29, 'a' + i % 26) + "\n";
    const std::string worldFile = std::string(folder) + "/world.txt";
    std::ofstream(worldFile) << world;
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    setenv("TMPDIR", folder, 1);
    {
        TermSim sim({"--baud", "1200", "--world", worldFile});
        unsetenv("TMPDIR");
        ASSERT_TRUE(sim.ready());
        int own = 0;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("ostrel-termsim-", 0) == 0) {
                ++own;
                EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::all,
                          std::filesystem::perms::owner_all);
            }
        EXPECT_EQ(own, 1);

        // A long answer under way at 1200 baud (minutes): SIGTERM ends it within a second.
        ASSERT_GT(d.InitCOMM(1, 3, 1200, 0), 0);
        ASSERT_EQ(d.ChgTerminal(0), 0);
        std::thread receive([&d] {
            std::string view(32766, '-');
            view.push_back('\0');
            d.ViewFile("LONG", view.data(), 32767);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LT(secondsOf([&] { EXPECT_EQ(sim.stop(), 0); }), 0.8);
        receive.join();
        d.ExitCOMM();
    }
    unsetenv("TMPDIR");
    int left = 0;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        left += e.path().filename().string().rfind("ostrel-termsim-", 0) == 0;
    EXPECT_EQ(left, 0);
    std::filesystem::remove_all(folder);
}
