// The terminal link library over a real device: a pseudo-terminal with ostrel-termsim at
// its far end, the framed protocol between them, with and without faults on the line.
#include "simtest.h"
#include "termsimproc.h"

#include <chrono>
#include <fcntl.h>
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

TEST_F(RealLine, DroppedFramesNeverHangNorCorruptAFile) {
    TermSim sim({"--instant", "--drop", "10"});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.Set232TimeOut(1), 0);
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
    for (int i = 0; i < 5; ++i) {
        const std::string pc = pcPath("in" + std::to_string(i));
        if (d.RecvFile("TWOKB", pc.c_str()) >= 0)
            EXPECT_EQ(readAll(pc), text);
        else
            EXPECT_FALSE(std::filesystem::exists(pc));
    }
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

TEST_F(RealLine, GarbageNeverCrashesEitherSide) {
    TermSim sim({"--instant", "--corrupt", "3"});
    ASSERT_TRUE(sim.ready());
    openLine();
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    // Noise from a third party on the line, SOH bytes and false lengths among it.
    {
        int fd = ::open(sim.device().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::mt19937 random(7);
        std::string noise(8192, '\0');
        for (char &c : noise)
            c = static_cast<char>(random() % 4 == 0 ? 0x01 : random());
        EXPECT_GT(::write(fd, noise.data(), noise.size()), 0);
        ::close(fd);
    }
    for (int i = 0; i < 10; ++i) {
        const std::string reply = send("ECHO clean " + std::to_string(i));
        if (reply != "<-1>")
            EXPECT_EQ(reply, "clean " + std::to_string(i));
    }
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
    EXPECT_NE(sim.errors().find("corrupted"), std::string::npos) << sim.errors();
}

TEST(TermSimProgram, HelpOptionsAndACleanStop) {
    TermSim sim({"--instant"});
    ASSERT_TRUE(sim.ready());
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.errors().find("ostrel-termsim: 0 frames served, 0 dropped, 0 corrupted"), std::string::npos)
        << sim.errors();

    TermSim bad({"--drop", "zero"});
    EXPECT_FALSE(bad.ready());
    EXPECT_EQ(bad.stop(), 2);
    EXPECT_NE(bad.errors().find("Usage: ostrel-termsim"), std::string::npos);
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
