// The terminal link library over a real line: a pseudo-terminal, or UDP on the loopback
// address in mode 6, with ostrel-termsim at its far end, the framed protocol between them,
// with and without faults on the line, and a Hayes modem on the pseudo-terminal.
#include "simtest.h"
#include "termsimproc.h"
#include "simulator/wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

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
    int32_t r = 0;
    double s = secondsOf([&] { r = d.RecvFile("LONG", pcPath("long.txt").c_str()); });
    EXPECT_EQ(r, -1);
    EXPECT_LT(s, 5.0);
    EXPECT_FALSE(std::filesystem::exists(pcPath("long.txt")));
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
    void inject(const TermSim &sim, const std::vector<std::string> &pieces) {
        if (!udp()) {
            int fd = ::open(sim.device().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            for (const std::string &p : pieces)
                EXPECT_GT(::write(fd, p.data(), p.size()), 0);
            ::close(fd);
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
    connect(sim);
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
    inject(sim, pieces);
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
