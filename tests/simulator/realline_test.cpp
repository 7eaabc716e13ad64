// The terminal link library over a real line: a pseudo-terminal, or UDP on the loopback
// address in mode 6, with ostrel-termsim at its far end, the framed protocol between them,
// with and without faults on the line, and a Hayes modem on the pseudo-terminal.
#include "simtest.h"
#include "shareduser.h"
#include "tempfolder.h"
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
#include <climits>
#include <grp.h>
#include <mutex>
#include <sys/wait.h>

using namespace simtest;

namespace {

class RealLine : public SimTest {
protected:
    // Runs after the test body has ended, so a TermSim declared there is already stopped when the
    // channel closes.
    void TearDown() override { d.ExitCOMM(); }

    // The channel opened on the pseudo-terminal in a mode, the terminal at `address` chosen.
    void openLine(int device = 3, int address = 0) {
        ASSERT_GT(d.InitCOMM(1, device, 57600, 0), 0);
        ASSERT_EQ(d.ChgTerminal(address), 0);
    }

    std::string pcPath(const std::string &name) { return (dir_.path() / name).string(); }

    // A text of `lines` numbered lines of 31 characters (with CR LF: 2 KB in 62 lines).
    static std::string lines(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            char line[40];
            // The format yields 32 characters and the cut drops the last dot. With CR LF a line is
            // 33 bytes, so 62 lines make 2046 bytes, 200 make 6600 and 700 make 23100; tests rely
            // on these sizes.
            std::snprintf(line, sizeof line, "%04d line of the terminal file..", i);
            text += std::string(line).substr(0, 31) + "\r\n";
        }
        return text;
    }

    testsupport::TempFolder dir_{"realline-"};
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
    EXPECT_EQ(TempDir::read(pcPath("back.txt")), text);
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
    // The command and its reply are split over two calls here; send() does both in one.
    ASSERT_EQ(d.PostCommand("ECHO later"), 0);
    Guarded reply(130);
    ASSERT_EQ(d.GetResponse(reply.data()), 0);
    EXPECT_EQ(reply.text(), "later");

    // Nobody at 9: silence, for as long as the time-out.
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    int32_t r = 0;
    // The lower bound matters as much as the upper: an answer before 0.8 s would mean that the
    // time-out was not waited for.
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
            EXPECT_EQ(TempDir::read(pcPath(name)), "the old file");
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2) << "no temporary file left";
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
    // Over 64 frames each way: their places go past what six bits could tell.
    const std::string text = lines(700);
    std::ofstream(pcPath("out.txt"), std::ios::binary) << text;
    EXPECT_EQ(d.SendFile(pcPath("out.txt").c_str(), "BIGFILE", 0, 0), 700);
    EXPECT_EQ(d.RecvFile("BIGFILE", pcPath("back.txt").c_str()), 700);
    EXPECT_EQ(TempDir::read(pcPath("back.txt")), text);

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
        // Stops the program once its port is known, which leaves a port number that nobody serves.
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
        // The two time-outs differ on purpose: a wait near 1 s, not 3 s, shows that mode 6 follows
        // the WinSock time-out and not the serial one.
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
        // The buffer was filled with dashes, so any other character would have come from the call.
        EXPECT_TRUE(box.text().find_first_not_of('-') == std::string::npos) << "nothing written";
        // Closes the channel before this round's program goes away and the next round opens it
        // again with another port.
        d.ExitCOMM();
    }
}

TEST_F(RealLine, ModemDialsCarriesFramesAndHangsUp) {
    // The dialup line puts the modem in front of the terminals, and the busy line names the number
    // that must fail with -2.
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

    // The blank in the number does no harm; the same number is dialled without it further down.
    ASSERT_EQ(d.DialNumber("ATZ", "555 1234", 5), 0);
    EXPECT_EQ(send("ECHO connected"), "connected");
    EXPECT_EQ(send("ECHO +++"), "+++") << "pluses inside a frame are data, not the escape";
    // Starts at -1 so that the 0 expected below can only come from HangUp. The limit of 4 s leaves
    // room for the pauses that a Hayes modem wants around its escape.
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

// The function names the runs Pty and Udp; without it they would show as 0 and 1.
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
            EXPECT_EQ(TempDir::read(pc), text);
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
        // The program has already ended by itself; the constructor collected its exit status, and
        // stop() just hands it back.
        EXPECT_EQ(bad.stop(), 2);
        EXPECT_NE(bad.errors().find("Usage: ostrel-termsim"), std::string::npos);
    }

    // Both carriers at once: the link and the port both come up.
    TermSim both({"--instant", "--udp", "0"});
    // Without --no-pty, ready() waits for both the link and the printed port.
    ASSERT_TRUE(both.ready());
    EXPECT_GT(both.udpPort(), 0);
    EXPECT_EQ(both.stop(), 0);
}

TEST_F(RealLine, AFileLongerOnTheWireThanTheTimeOutCrossesWhole) {
    // About 23 KB: over 64 frames each way (past what six bits of place could tell), and 2 s on the wire at
    // 115200 baud against a 1 s time-out, with the line's time kept at both ends.
    TermSim sim({"--baud", "115200"});
    ASSERT_TRUE(sim.ready());
    ostrelsim_set_timing(1);
    ASSERT_GT(d.InitCOMM(1, 3, 115200, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    const std::string text = lines(700);
    std::ofstream(pcPath("long.txt"), std::ios::binary) << text;
    EXPECT_EQ(d.SendFile(pcPath("long.txt").c_str(), "LONG", 0, 0), 700) << lastError();
    EXPECT_EQ(d.RecvFile("LONG", pcPath("back.txt").c_str()), 700);
    EXPECT_TRUE(TempDir::read(pcPath("back.txt")) == text) << "byte for byte";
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
        const std::string got = TempDir::read(pcPath("in"));
        EXPECT_EQ(got.size(), c.text.size());
        EXPECT_TRUE(got == c.text) << "byte for byte";
    }
    EXPECT_EQ(nul.size(), 212u);
    EXPECT_EQ(megabyte.size(), 1048576u);
    // A file the terminal does not have leaves the PC file as it was.
    std::ofstream(pcPath("in"), std::ios::binary) << "kept";
    EXPECT_EQ(d.RecvFile("C:NONE", pcPath("in").c_str()), -1);
    EXPECT_EQ(TempDir::read(pcPath("in")), "kept");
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
            EXPECT_TRUE(TempDir::read(pcPath("in")) == text);
        } else {
            EXPECT_EQ(TempDir::read(pcPath("in")), "old");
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
        BadCheck,      // a good answer whose message check is wrong, every frame's own check right
        SmallFileEndlessly, // a file of 100 bytes is announced, then a whole drive's answer trickles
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
                if (fault_ == Fault::SmallFileEndlessly && q->function == "FileSize") {
                    for (const std::string &fr :
                         wire::encodeMessage(f->address, f->sequence, wire::Reply, remote::encode(remote::Answer{q->connection, 100, 0, {}})))
                        send(fr);
                    continue;
                }
                request = *f;
                place = 0;
                remote::Answer a{q->connection ^ 0x100, 0, 0, {std::string("a fine answer")}};
                if (fault_ == Fault::Undecodable)
                    for (const std::string &fr : wire::encodeMessage(f->address, f->sequence, wire::Reply, "no answer"))
                        send(fr);
                if (fault_ == Fault::OtherMark)
                    for (const std::string &fr : wire::encodeMessage(f->address, f->sequence, wire::Reply, remote::encode(a)))
                        send(fr);
                if (fault_ == Fault::BadCheck) {
                    a.connection = q->connection;
                    std::string body = remote::encode(a);
                    body += "\0\0\0\0"; // no CRC-32 of it
                    send(wire::encode({f->address, f->sequence, wire::Reply, body}));
                }
            }
            if (request && fault_ == Fault::SmallFileEndlessly) {
                // 1 MB announced, a frame every 20 ms: what a whole drive's bound would wait out.
                send(wire::encode({request->address, request->sequence, static_cast<uint8_t>(wire::Reply | wire::More),
                                   std::string(wire::MaxPayload, 'x'), static_cast<uint16_t>(place++ % 4369), 4369}));
            }
            if (request && (fault_ == Fault::Endless || fault_ == Fault::SameFrameOver)) {
                // Endless: a message announced as the longest a frame can tell, its places
                // never ending; the same frame: the first of two, again and again.
                const bool endless = fault_ == Fault::Endless;
                const uint16_t at = endless ? static_cast<uint16_t>(place++ % wire::MaxFrames) : 0;
                send(wire::encode({request->address, request->sequence, static_cast<uint8_t>(wire::Reply | wire::More),
                                   std::string(wire::MaxPayload, 'x'), at, static_cast<uint16_t>(endless ? wire::MaxFrames : 2)}));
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

// The channel open to a bad far end over the carrier under test, with a time-out of 1 s.
class ToBadFarEnd : public EitherCarrier {
protected:
    void reach(const BadFarEnd &far) {
        if (udp()) {
            ASSERT_EQ(d.InitCOMM(8499, 6, 0, 0), 8499);
            ASSERT_EQ(d.SetIPAddress("127.0.0.1"), 0);
            ASSERT_EQ(d.SetRemoteUDPPort(far.port()), 0);
            ASSERT_EQ(d.SetWinSockTimeOut(1), 0);
        } else {
            ASSERT_GT(d.InitCOMM(3, 3, 57600, 0), 0);
            ASSERT_EQ(d.Set232TimeOut(1), 0);
        }
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Carriers, ToBadFarEnd, ::testing::Values(Carrier::Pty, Carrier::Udp),
                         [](const auto &info) { return info.param == Carrier::Pty ? "Pty" : "Udp"; });

TEST_P(ToBadFarEnd, AFarEndThatNeverEndsOrNeverMakesSenseGivesMinusOneWithinTheBound) {
    const double byte = udp() ? 1e-6 : 1.0 / 5760;
    const double frame = static_cast<double>(ostrelsim::wire::MaxPayload + ostrelsim::wire::FrameOverhead) * byte;
    struct Case {
        const char *what;
        BadFarEnd::Fault fault;
        size_t buffer; // SendCommand's 130 and its zero, or a ViewFile's that takes many frames
        double bound;
        int32_t error = 2; // silence, unless an answer came whole and failed its check
    };
    const Case cases[] = {
        {"undecodable answers", BadFarEnd::Fault::Undecodable, 130, ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        {"answers marked for another connection", BadFarEnd::Fault::OtherMark, 130,
         ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        {"an answer without end", BadFarEnd::Fault::Endless, 130, ostrelsim::callBound(1, 100, 16 + 5 + 131, byte)},
        // Heard all the time, but nothing new: no more than the time-out and the frame's own time.
        {"the same frame over and over", BadFarEnd::Fault::SameFrameOver, 32766, 1 + 3 * frame + 0.1},
        {"an answer failing its message check", BadFarEnd::Fault::BadCheck, 130,
         ostrelsim::callBound(1, 100, 16 + 5 + 131, byte), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double bound = c.bound;
        BadFarEnd far(c.fault, udp());
        reach(far);
        Guarded reply(c.buffer);
        int32_t r = 0;
        const double s = secondsOf([&] {
            r = c.buffer == 130 ? d.SendCommand("ECHO hello", reply.data())
                                : d.ViewFile("HELLO", reply.data(), static_cast<int32_t>(c.buffer + 1));
        });
        EXPECT_EQ(r, -1);
        EXPECT_EQ(lastError(), c.error);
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
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(dir_.path(), "/tmp");
    ::chmod(plain.c_str(), 0);
    ::chmod(dir_.path().c_str(), 0711);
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
    const testsupport::TempFolder scratch("termsim-link-");
    ASSERT_FALSE(scratch.empty());
    const std::string folder = scratch.path().string();
    const std::string plain = folder + "/precious";
    std::ofstream(plain) << "keep me";
    {
        // `--link` onto a file that is not a link of its own is refused, the file kept (the
        // last --link given is the one it takes).
        TermSim refused({"--link", plain});
        EXPECT_FALSE(refused.ready());
        EXPECT_EQ(refused.stop(), 1);
        EXPECT_NE(refused.errors().find("is not a link to a pseudo-terminal"), std::string::npos);
        EXPECT_EQ(TempDir::read(plain), "keep me");
    }

    std::string world = "ports 1\nterminal 1\n  file A LONG\n";
    for (int i = 0; i < 200; ++i)
        world += "  |" + std::string(29, 'a' + i % 26) + "\n";
    const std::string worldFile = folder + "/world.txt";
    std::ofstream(worldFile) << world;
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    setenv("TMPDIR", folder.c_str(), 1);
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
}

// ---- the poller library on a real line, and every call reaching the far end ----------------

namespace {

// A far end whose world differs from this process's built-in one wherever a call can show
// it: an answer from the in-process line would give itself away.
const char *const FarWorld = "box A 127.0.0.1\n"
                             "box T 8499\n"
                             "terminal 1\n"
                             "  param 20 FAR END T1\n"
                             "  password secret\n"
                             "  message FAR MESSAGE\n"
                             "  file A FARFILE\n"
                             "  |far line\n"
                             "terminal 5\n"
                             "  message FAR BADGE 1\n"
                             "  answer PING PONG FAR\n"
                             "  rewrite WHO? T005\n"
                             "terminal 12 faulty\n";

// The device a link names, as the system names it (/dev/pts/N).
std::string realDevice(const std::string &link) {
    char resolved[PATH_MAX];
    return ::realpath(link.c_str(), resolved) ? resolved : link;
}

std::string polled(linklibs::Vel58c &v, int address, int32_t &r) {
    std::string buf(121, '-');
    buf.push_back('\0');
    r = v.PollTerm(address, buf.data());
    return buf.c_str();
}

} // namespace

TEST_F(RealLine, ThePollerLibraryPollsTheFarEndAndSharesTheDeviceWithTheLinkLibrary) {
    std::ofstream(pcPath("world.txt")) << FarWorld;
    TermSim sim({"--instant", "--world", pcPath("world.txt")});
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(v.InitV58(1, 0, 254, 0), 0);
    int32_t r = 0;
    std::string got = polled(v, 5, r);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(got, "\x05" "FAR BADGE 1") << "the far end's message, its address first";
    EXPECT_EQ(polled(v, 5, r), std::string(121, '-')) << "nothing written without a message";
    EXPECT_EQ(r, 1);
    polled(v, 2, r);
    EXPECT_EQ(r, 0) << "no terminal 2 at the far end (this process's world has one)";
    polled(v, 12, r);
    EXPECT_EQ(r, -1) << "a faulty terminal";
    std::string ping = "PING";
    EXPECT_EQ(v.SendMsg(5, ping.data()), 0);
    EXPECT_EQ(polled(v, 5, r), "\x05" "PONG FAR");
    std::string who = "WHO?";
    EXPECT_EQ(v.SendMsg(5, who.data()), 0);
    EXPECT_EQ(who, "T005") << "rewritten at the far end";
    std::string nobody = "PING";
    EXPECT_EQ(v.SendMsg(3, nobody.data()), -2);
    std::string refused = "DEL NOSUCH";
    EXPECT_EQ(v.SendMsg(5, refused.data()), -3);

    // The link library opens the same device in this process (named by the device's own
    // path, not the link): one open device, the calls taking turns on it, each getting its
    // own answers.
    setenv("MOXTREL_COM2", realDevice(sim.device()).c_str(), 1);
    ASSERT_GT(d.InitCOMM(2, 3, 57600, 0), 0) << "the poller's device is shared, not busy";
    unsetenv("MOXTREL_COM2");
    ASSERT_EQ(d.ChgTerminal(1), 0);
    std::atomic<int> wrongPolls{0};
    std::thread poller([&] {
        for (int i = 0; i < 40; ++i) {
            int32_t pr = 0;
            if (polled(v, 5, pr) != std::string(121, '-') || pr != 1)
                ++wrongPolls;
        }
    });
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(send("ECHO turn " + std::to_string(i)), "turn " + std::to_string(i));
    poller.join();
    EXPECT_EQ(wrongPolls.load(), 0);
    EXPECT_EQ(d.ExitCOMM(), 0);
    polled(v, 5, r);
    EXPECT_EQ(r, 1) << "the channel's end leaves the poller its device";
    EXPECT_EQ(v.ResetV58(), 0);

    // Another holder of the port, a device that is not there: the link library's reasons.
    const int other = ::open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(v.InitV58(1, 0, 254, 0), -16);
    ::close(other);
    setenv("MOXTREL_COM2", "/dev/ttyUSB9-not-there", 1);
    EXPECT_EQ(v.InitV58(2, 0, 254, 0), -14);
    unsetenv("MOXTREL_COM2");
}

TEST_P(EitherCarrier, EveryTerminalCallActsAtTheFarEnd) {
    // simulator/README.md lists where each function acts; this walks that table.
    std::ofstream(pcPath("world.txt")) << FarWorld;
    TermSim sim(options({"--instant", "--world", pcPath("world.txt")}));
    ASSERT_TRUE(sim.ready());
    connect(sim);
    // Each reading call gets a fresh buffer: a used one is cut to the text it holds.
    auto parameter = [&](int n) {
        Guarded value(130);
        const int32_t r = d.GetParameter(n, value.data());
        return r == 0 ? value.text() : "<" + std::to_string(r) + ">";
    };
    auto listed = [&](const char *pattern) {
        Guarded list(2048, ' ');
        return d.ListFiles(pattern, list.data());
    };
    auto response = [&](bool repliesFirst) {
        Guarded reply(130);
        const int32_t r = repliesFirst ? d.GetResponse(reply.data()) : d.GetMsgEx(reply.data());
        return r == 0 ? reply.text() : "<" + std::to_string(r) + ">";
    };
    EXPECT_EQ(d.SetTerminal(1), 0);
    EXPECT_EQ(d.SetTerminal(2), -1) << "terminal 2 is only in this process's world";
    ASSERT_EQ(d.ChgTerminal(1), 0);
    EXPECT_EQ(parameter(20), "FAR END T1");
    EXPECT_EQ(send("CFG 20"), "CFG 20 FAR END T1");

    // The password the library was given goes with the calls that need it.
    EXPECT_EQ(d.SetParameter(20, "CHANGED"), -1);
    EXPECT_EQ(lastError(), 13);
    EXPECT_EQ(d.SetTime("120000"), -1);
    EXPECT_EQ(lastError(), 13);
    ASSERT_EQ(d.SetPassword("secret"), 0);
    EXPECT_EQ(d.SetParameter(20, "CHANGED"), 0);
    EXPECT_EQ(d.SetTime("120000"), 0);
    EXPECT_EQ(d.SetDate("3240229"), 0);
    Guarded date(130);
    ASSERT_EQ(d.GetDate(date.data()), 0);
    EXPECT_EQ(date.text(), "4240229");
    Guarded time(130);
    ASSERT_EQ(d.GetTime(time.data()), 0);
    EXPECT_EQ(time.text().substr(0, 3), "120");

    std::string all(4096, '-');
    all.push_back('\0');
    ASSERT_EQ(d.GetAllParams(all.data()), 0);
    EXPECT_NE(std::string(all.c_str()).find("Par 20=CHANGED\r\n"), std::string::npos);
    EXPECT_EQ(d.SetAllParams("20=ALL SET\r\n21=TWO\r\n"), 0);
    EXPECT_EQ(parameter(20), "ALL SET");
    EXPECT_EQ(parameter(21), "TWO");

    ASSERT_EQ(d.PostCommand("ECHO posted"), 0);
    EXPECT_EQ(response(true), "posted");
    EXPECT_EQ(response(true), "FAR MESSAGE") << "then the far terminal's messages";
    EXPECT_EQ(response(false), "<-1>");

    Guarded list(2048, ' ');
    EXPECT_EQ(d.ListFiles("FAR*", list.data()), 1);
    EXPECT_EQ(list.text().substr(0, 8), "FARFILE ");
    std::string view(255, '-');
    view.push_back('\0');
    EXPECT_EQ(d.ViewFile("FARFILE", view.data(), 256), 10);
    EXPECT_EQ(std::string(view.c_str()), "far line\r\n");
    EXPECT_EQ(d.RecvFile("FARFILE", pcPath("far.txt").c_str()), 1);
    EXPECT_EQ(TempDir::read(pcPath("far.txt")), "far line\r\n");
    std::ofstream(pcPath("up.txt")) << "up one\nup two\n";
    EXPECT_EQ(d.SendFile(pcPath("up.txt").c_str(), "UPFILE", 0, 0), 2);
    EXPECT_EQ(d.DeleFile("FARFILE"), 0);
    EXPECT_EQ(listed("FAR*"), 0);
    EXPECT_EQ(d.ChgDrv("B"), 0);
    EXPECT_EQ(listed("*.*"), 1) << "drive B of the far terminal holds only CFGS";
    std::ofstream(pcPath("prog.hex")) << ":00000001FF\n\n:00000001FF\n";
    EXPECT_EQ(d.SendPrg(pcPath("prog.hex").c_str()), 2);
    if (udp()) {
        std::string box(130, '-');
        box.push_back('\0');
        ASSERT_EQ(d.LvxCommand("A", box.data()), 0);
        EXPECT_EQ(std::string(box.c_str()), "A127.0.0.1") << "the far end's box";
        EXPECT_EQ(d.LvxReset(), 0);
    } else {
        EXPECT_EQ(d.DialNumber("", "5551234", 5), 0);
        EXPECT_EQ(d.HangUp(), 0);
    }
    EXPECT_EQ(d.ExitCOMM(), 0);
    // None of it happened on this process's own line.
    ASSERT_GT(d.InitCOMM(2, 3, 9600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(1), 0);
    EXPECT_EQ(parameter(20), "OSTREL T1");
}

TEST(TermSimProgram, PostCommandRepliesGoToTheSenderAndConnectionThatAsked) {
    using ostrelsim::remote::Request;
    TermSim sim({"--instant", "--udp", "0"});
    ASSERT_TRUE(sim.ready());
    RawSender a(sim.udpPort());
    RawSender b(sim.udpPort());
    auto reply = [](const std::optional<ostrelsim::remote::Answer> &answer) {
        if (!answer)
            return std::string("<none>");
        if (answer->result != 0)
            return "<" + std::to_string(answer->result) + ">";
        return answer->buffers.size() == 1 && answer->buffers[0] ? *answer->buffers[0] : std::string("<untouched>");
    };
    const Request getResponse{6, 1, "GetResponse", {}, {}, {{131, '-'}}};
    ASSERT_EQ(a.ask({6, 1, "PostCommand", {}, {"ECHO for a"}, {}}, 1, 1)->result, 0);
    Request other = getResponse;
    other.connection = 2;
    EXPECT_EQ(reply(b.ask(other, 1, 1)), "<-1>") << "another sender";
    EXPECT_EQ(reply(a.ask(other, 2, 1)), "<-1>") << "another connection of the same sender";
    EXPECT_EQ(reply(a.ask(getResponse, 3, 1)), "for a");
}

TEST_F(RealLine, ALaterConnectionNeverGetsAnEarlierOnesReply) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.PostCommand("ECHO first connection"), 0);
    ASSERT_EQ(d.ExitCOMM(), 0);
    openLine();
    Guarded reply(130);
    EXPECT_EQ(d.GetResponse(reply.data()), -1);
    EXPECT_EQ(reply.text(), std::string(130, '-'));
}

TEST_P(EitherCarrier, TransfersSurviveDuplicatedAndReorderedFrames) {
    TermSim sim(options({"--instant", "--duplicate", "20", "--reorder", "20", "--drop", "50"}));
    ASSERT_TRUE(sim.ready());
    connect(sim);
    const std::string text = lines(620); // about 20 KB: over 64 frames each way
    std::ofstream(pcPath("out.txt"), std::ios::binary) << text;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.SendFile(pcPath("out.txt").c_str(), "BIGFILE", 0, 0), 620) << lastError();
        EXPECT_EQ(d.RecvFile("BIGFILE", pcPath("back.txt").c_str()), 620);
        EXPECT_TRUE(TempDir::read(pcPath("back.txt")) == text) << "byte for byte";
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.errors().find(" 0 duplicated"), std::string::npos) << sim.errors();
    EXPECT_EQ(sim.errors().find(" 0 reordered"), std::string::npos) << sim.errors();
}

TEST_F(RealLine, ADriveThatCannotTakeTheFileRefusesItBeforeTheTransfer) {
    // With the line's time kept, the 600 KB would keep the line busy for close to a minute.
    TermSim sim({"--instant", "--baud", "115200"});
    ASSERT_TRUE(sim.ready());
    ASSERT_GT(d.InitCOMM(1, 3, 115200, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    std::ofstream(pcPath("big.txt"), std::ios::binary) << std::string(600 * 1024, 'x');
    ostrelsim_set_timing(1);
    int32_t r = 0;
    const double s = secondsOf([&] { r = d.SendFile(pcPath("big.txt").c_str(), "A:BIG", 0, 0); });
    ostrelsim_set_timing(0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(lastError(), 10);
    EXPECT_LT(s, 2.0);
    Guarded list(2048, ' ');
    EXPECT_EQ(d.ListFiles("BIG", list.data()), 0);
}

TEST_F(RealLine, TransferProgressCountsTheBytesThatCrossedTheLine) {
    TermSim sim({"--instant", "--baud", "115200"});
    ASSERT_TRUE(sim.ready());
    ASSERT_GT(d.InitCOMM(1, 3, 115200, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    const std::string text = lines(400); // 13 KB: over a second at 115200 baud
    std::ofstream(pcPath("out.txt"), std::ios::binary) << text;
    ostrelsim_set_timing(1);
    std::atomic<bool> done{false};
    int32_t r = 0;
    std::thread transfer([&] {
        r = d.SendFile(pcPath("out.txt").c_str(), "PROGRESS", 0, 0);
        done = true;
    });
    std::vector<linklibs::TransferProgress> seen;
    while (!done) {
        if (auto p = d.transferProgress())
            seen.push_back(*p);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    transfer.join();
    ostrelsim_set_timing(0);
    EXPECT_EQ(r, 400);
    ASSERT_GE(seen.size(), 5u);
    bool between = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].total, static_cast<int32_t>(text.size()));
        EXPECT_LE(seen[i].done, seen[i].total);
        if (i > 0) {
            EXPECT_GE(seen[i].done, seen[i - 1].done) << "it never goes back";
        }
        between = between || (seen[i].done > 0 && seen[i].done < seen[i].total);
    }
    EXPECT_TRUE(between) << "bytes shown while the file crossed";
    EXPECT_FALSE(d.transferProgress()) << "nothing once it has ended";
}

// ---- the port's locks, and modems that hang up ------------------------------------------------

namespace {


// A child process that runs `work` and ends with its result as exit status (or is killed
// by a signal); the parent gets the status, waited for with a bound.
int inChild(const std::function<int()> &work) {
    const pid_t child = ::fork();
    if (child == 0)
        _exit(work());
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

} // namespace

TEST_F(RealLine, UucpLockFilesAreHonouredWrittenAndStaleOnesRemoved) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    const std::string device = realDevice(sim.device());
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u);
    const std::string lock = "/var/lock/LCK..pts_" + device.substr(9);
    // A live program's lock, in the form minicom and cu write it.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::sleep(30);
        _exit(0);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder));
    std::ofstream(lock) << text;
    EXPECT_EQ(d.InitCOMM(1, 3, 57600, 0), -1);
    EXPECT_EQ(lastError(), 16);
    EXPECT_EQ(TempDir::read(lock), text) << "another program's lock stays";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Its program is gone: the lock is stale, and the port is ours, with our own lock.
    openLine();
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(TempDir::read(lock), text);
    EXPECT_EQ(send("ECHO locked"), "locked");
    EXPECT_EQ(d.ExitCOMM(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock)) << "given back with the port";
}

TEST_F(RealLine, AHolderKilledWithoutClosingLeavesThePortToTheNextProgram) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    // The unprivileged programs reach the device itself, not the link in the test's folder.
    const std::string device = realDevice(sim.device());
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(ready[0]);
        setenv("MOXTREL_COM1", device.c_str(), 1);
        if (!testsupport::becomeUser(testsupport::kNobody) || d.InitCOMM(1, 3, 57600, 0) <= 0)
            _exit(1);
        (void)!::write(ready[1], "y", 1);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the first program opened the port";
    ::close(ready[0]);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    const int second = inChild([&] {
        setenv("MOXTREL_COM1", device.c_str(), 1);
        if (!testsupport::becomeUser(testsupport::kNobody))
            return 100;
        int32_t r = -1;
        // The far end looks at the port every 50 ms.
        for (int i = 0; i < 20 && (r = d.InitCOMM(1, 3, 57600, 0)) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return r > 0 ? 0 : lastError();
    });
    EXPECT_EQ(second, 0) << "the port stayed busy (16) for the next unprivileged program";
    // The second program ended without closing either: its lock file is left for the next
    // opener to find stale; this test takes it away itself.
    std::filesystem::remove("/var/lock/LCK..pts_" + device.substr(9));
}

TEST_F(RealLine, TheCallEndsWithThePortHoweverItsProgramEnds) {
    std::ofstream(pcPath("world.txt")) << "dialup\nterminal 1\n";
    TermSim sim({"--instant", "--world", pcPath("world.txt")});
    ASSERT_TRUE(sim.ready());
    struct Case {
        const char *what;
        std::function<int()> end;
    };
    const Case cases[] = {
        {"ExitCOMM at once", [&] { return d.ExitCOMM() == 0 ? 0 : 2; }},
        {"the program ends at once", [] { return 0; }},
        {"the program crashes", [] {
             ::raise(SIGKILL);
             return 3;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int status = inChild([&] {
            if (d.InitCOMM(1, 3, 57600, 0) <= 0 || d.ChgTerminal(0) != 0 || d.DialNumber("", "5551234", 5) != 0)
                return 1;
            return c.end();
        });
        EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
        openLine();
        ASSERT_EQ(d.Set232TimeOut(1), 0);
        EXPECT_EQ(send("ECHO behind the modem"), "<-1>") << "the call ended with the port";
        EXPECT_EQ(d.DialNumber("", "5551234", 5), 0) << "the modem takes commands again";
        EXPECT_EQ(send("ECHO dialled again"), "dialled again");
        EXPECT_EQ(d.ExitCOMM(), 0);
    }
    // The modem's words inside a file are data: the call stays up.
    openLine();
    ASSERT_EQ(d.DialNumber("", "5551234", 5), 0);
    std::ofstream(pcPath("words.txt"), std::ios::binary) << "\r\nNO CARRIER\r\n";
    EXPECT_EQ(d.SendFile(pcPath("words.txt").c_str(), "WORDS", 0, 0), 2);
    EXPECT_EQ(d.RecvFile("WORDS", pcPath("back.txt").c_str()), 2);
    EXPECT_EQ(TempDir::read(pcPath("back.txt")), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(send("ECHO still on line"), "still on line");
}

namespace {

// A modem of our own on a pseudo-terminal (COM3), answering each command line as told, and
// watching whether the port's holder lets go of it for a moment (DTR low).
class FakeModem {
public:
    using Answer = std::function<std::string(const std::string &line)>;
    explicit FakeModem(Answer answer) : answer_(std::move(answer)) {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(fd_);
        unlockpt(fd_);
        slave_ = ptsname(fd_);
        probe_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        tcgetattr(probe_, &tio);
        cfmakeraw(&tio);
        tcsetattr(probe_, TCSANOW, &tio);
        setenv("MOXTREL_COM3", slave_.c_str(), 1);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeModem() {
        stop_ = true;
        thread_.join();
        ::close(probe_);
        ::close(fd_);
        unsetenv("MOXTREL_COM3");
    }
    // Whether the holder let go of the port since the call came up.
    bool letGo() const { return letGo_; }
    void watch() { watching_ = true; }
    std::string heard() {
        std::lock_guard<std::mutex> g(mutex_);
        return heard_;
    }
    bool framesHeard() const { return frames_; }

private:
    void run() {
        std::string line;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (watching_ && ::flock(probe_, LOCK_SH | LOCK_NB) == 0) {
                ::flock(probe_, LOCK_UN);
                letGo_ = true;
            }
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    heard_ += buf[i];
                }
                if (buf[i] == 0x01)
                    frames_ = true;
                if (buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                const std::string reply = answer_(line);
                (void)!::write(fd_, reply.data(), reply.size());
                line.clear();
            }
            if (frames_ && answer_) {
                const std::string reply = answer_("<frame>");
                (void)!::write(fd_, reply.data(), reply.size());
                frames_ = false;
            }
        }
    }

    Answer answer_;
    int fd_ = -1, probe_ = -1;
    std::string slave_;
    std::mutex mutex_;
    std::string heard_;
    std::atomic<bool> stop_{false}, letGo_{false}, watching_{false}, frames_{false};
    std::thread thread_;
};

} // namespace

TEST_F(RealLine, DialNumberWaitsThroughTheModemsReportsAndHangsUpWhatItGaveUp) {
    struct Case {
        const char *what;
        const char *init;
        std::string dialAnswer;
        int32_t result;
    };
    const Case cases[] = {
        {"reports in words", "ATZ",
         "\r\nCARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nCOMPRESSION: V.42BIS\r\n\r\nRING\r\n\r\nCONNECT 57600\r\n", 0},
        {"reports in numbers", "ATV0", "2\r46\r77\r12\r", 0},
        {"busy after ringing", "ATZ", "\r\nRING\r\n\r\nBUSY\r\n", -2},
        {"no verdict at all", "ATZ", "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeModem modem([&](const std::string &line) -> std::string {
            if (line.rfind("ATV0", 0) == 0)
                return "0\r";
            if (line.rfind("ATZ", 0) == 0)
                return "\r\nOK\r\n";
            if (line.rfind("ATDT", 0) == 0)
                return c.dialAnswer;
            return "";
        });
        ASSERT_GT(d.InitCOMM(3, 3, 57600, 0), 0);
        modem.watch();
        EXPECT_EQ(d.DialNumber(c.init, "5551234", 1), c.result) << modem.heard();
        if (c.result == -1) {
            EXPECT_TRUE(modem.letGo()) << "DTR dropped on what it dialled";
            EXPECT_NE(modem.heard().find("ATDT5551234\r\r"), std::string::npos) << "a character stops the dialling";
        } else {
            EXPECT_FALSE(modem.letGo());
        }
        d.ExitCOMM();
    }
}

TEST_F(RealLine, HangUpDropsDtrWhenTheEscapeIsNotTakenAndNoCarrierEndsTheCallAtOnce) {
    FakeModem modem([](const std::string &line) -> std::string {
        if (line.find("ATDT") != std::string::npos) // after the "+++" it took for data
            return "\r\nCONNECT 57600\r\n";
        if (line == "<frame>")
            return "\r\nNO CARRIER\r\n"; // the far end hung up
        return ""; // "+++" is taken for data: no OK
    });
    ASSERT_GT(d.InitCOMM(3, 3, 57600, 0), 0);
    ASSERT_EQ(d.DialNumber("", "5551234", 2), 0);
    modem.watch();
    EXPECT_EQ(d.HangUp(), 0) << "ended by DTR";
    EXPECT_TRUE(modem.letGo());
    EXPECT_EQ(d.HangUp(), -1) << "no call up any more";
    EXPECT_EQ(lastError(), 11);

    ASSERT_EQ(d.DialNumber("", "5551234", 2), 0);
    ASSERT_EQ(d.Set232TimeOut(3), 0);
    int32_t r = 0;
    const double s = secondsOf([&] { r = d.SetTerminal(1); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(lastError(), 11);
    EXPECT_LT(s, 0.5) << "not at the time-out";
    const size_t heard = modem.heard().size();
    EXPECT_EQ(d.HangUp(), -1);
    EXPECT_EQ(lastError(), 11);
    EXPECT_EQ(modem.heard().size(), heard) << "HangUp sends nothing without a call";
}

TEST_F(RealLine, TransfersGoOnWhenACleanUpTakesTheFarEndsFolder) {
    const std::string folder = pcPath("tmp");
    std::filesystem::create_directory(folder);
    setenv("TMPDIR", folder.c_str(), 1);
    TermSim sim({"--instant"});
    unsetenv("TMPDIR");
    ASSERT_TRUE(sim.ready());
    openLine();
    std::ofstream(pcPath("out.txt")) << "one\ntwo\n";
    ASSERT_EQ(d.SendFile(pcPath("out.txt").c_str(), "FIRST", 0, 0), 2);
    // A clean-up of the temporary folder meanwhile, as cron jobs and other programs do.
    for (const auto &e : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(e.path());
    EXPECT_EQ(d.SendFile(pcPath("out.txt").c_str(), "SECOND", 0, 0), 2);
    EXPECT_EQ(d.RecvFile("SECOND", pcPath("back.txt").c_str()), 2);
    EXPECT_EQ(TempDir::read(pcPath("back.txt")), "one\r\ntwo\r\n");
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the folder made again goes at the end too";
}

TEST_P(ToBadFarEnd, ARecvFilesBoundFollowsTheSizeTheFarEndTold) {
    BadFarEnd far(BadFarEnd::Fault::SmallFileEndlessly, udp());
    reach(far);
    std::ofstream(pcPath("kept.txt")) << "kept";
    int32_t r = 0;
    const double s = secondsOf([&] { r = d.RecvFile("ANY", pcPath("kept.txt").c_str()); });
    EXPECT_EQ(r, -1);
    // A 100-byte file's bound, not a whole drive's (minutes at this speed).
    EXPECT_LT(s, 1.5);
    EXPECT_EQ(TempDir::read(pcPath("kept.txt")), "kept");
}
