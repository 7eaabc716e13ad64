// Time on the simulated line: what exchanges cost, time-outs of silent terminals, the wait of
// GetMsgEx, and a line that answers at once when time is off.
#include "simtest.h"
#include "tempfolder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

using namespace simtest;

namespace {

const char *const SlowWorld = R"(ports 1
terminal 1
  delay 150
  file A BIG
terminal 3 silent
terminal 4 faulty
)";

class LineTime : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(SlowWorld), 0);
    }
};

} // namespace

TEST_F(LineTime, SilentTerminalCostsTheTimeOut) {
    ostrelsim_set_timing(1);
    ASSERT_GT(d.InitCOMM(1, 2, 9600, 0), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    for (int address : {3, 4}) {
        int32_t r = 0;
        double s = secondsOf([&] { r = d.SetTerminal(address); });
        EXPECT_EQ(r, -1) << address;
        EXPECT_NEAR(s, 1.0, 0.2) << address;
    }
    // An address where nobody is keeps as silent as a silent terminal.
    ASSERT_EQ(d.Set232TimeOut(0), 0);
    EXPECT_LT(secondsOf([&] { EXPECT_EQ(d.SetTerminal(9), -1); }), 0.2);
}

TEST_F(LineTime, AnswerDelayAndBytesAtTheBaudRate) {
    ostrelsim_set_timing(1);
    ASSERT_GT(d.InitCOMM(1, 2, 57600, 0), 0);
    // SetTerminal is one short exchange: the terminal's delay dominates.
    double s = secondsOf([&] { EXPECT_EQ(d.SetTerminal(1), 0); });
    EXPECT_GE(s, 0.15);
    EXPECT_LT(s, 0.30);
}

TEST_F(LineTime, LineSecondsFollowTheBytesCarried) {
    // 2 KB of file at 9600 baud, 10 bits a byte: 2.13 s plus frames; counted with time off.
    std::string big;
    for (int i = 0; i < 64; ++i)
        big += "|" + std::string(30, static_cast<char>('A' + i % 26)) + "\n";
    std::string world = "ports 1\nterminal 1\n  file A BIG\n" + big;
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ASSERT_GT(d.InitCOMM(1, 3, 9600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    double before = ostrelsim_line_seconds();
    EXPECT_LT(secondsOf([&] { EXPECT_NE(send("TYPE BIG"), "<-1>"); }), 0.1);
    double spent = ostrelsim_line_seconds() - before;
    EXPECT_GT(spent, 2.13);
    EXPECT_LT(spent, 2.30);

    // 8 data bits with parity take 11 bits a byte.
    ASSERT_GT(d.InitCOMM(1, 3, 9600, 4), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    before = ostrelsim_line_seconds();
    send("TYPE BIG");
    EXPECT_NEAR((ostrelsim_line_seconds() - before) / spent, 1.1, 0.01);
}

TEST_F(LineTime, GetMsgExWaitsForAMessageUpToItsTimeOut) {
    ostrelsim_set_timing(1);
    ASSERT_GT(d.InitCOMM(1, 2, 57600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(1), 0);
    ASSERT_EQ(d.Set232TimeOut(1), 0);
    Guarded buffer(130);
    double s = secondsOf([&] { EXPECT_EQ(d.GetMsgEx(buffer.data()), -1); });
    EXPECT_NEAR(s, 1.15, 0.2); // the time-out after the terminal's delay

    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ostrelsim_queue_message(1, "DOOR 1 OPEN");
    });
    s = secondsOf([&] { EXPECT_EQ(d.GetMsgEx(buffer.data()), 0); });
    sender.join();
    EXPECT_EQ(buffer.text(), "DOOR 1 OPEN");
    EXPECT_GT(s, 0.25);
    EXPECT_LT(s, 0.9);
}

TEST_F(LineTime, TimeOffAnswersAtOnce) {
    ASSERT_GT(d.InitCOMM(1, 2, 9600, 0), 0);
    ASSERT_EQ(d.Set232TimeOut(5), 0);
    double s = secondsOf([&] {
        EXPECT_EQ(d.SetTerminal(3), -1);
        EXPECT_EQ(d.SetTerminal(1), 0);
        Guarded buffer(130);
        EXPECT_EQ(d.GetMsgEx(buffer.data()), -1);
    });
    EXPECT_LT(s, 0.1);
    EXPECT_GT(ostrelsim_line_seconds(), 5.0); // yet the line's time is counted
}

TEST_F(LineTime, PollsTakeTheLinesTime) {
    ostrelsim_set_timing(1);
    ASSERT_EQ(v.InitV58(1, 0, 254, 0), 0);
    ASSERT_EQ(v.ChgSpeedV58(57600), 0);
    std::string buffer = linklibs::makeBuffer(121, '-');
    // 3 bytes out, then the 3 ms answer window of an address where nobody answers.
    double s = secondsOf([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(v.PollTerm(9, buffer.data()), 0);
    });
    const double wire = 20 * (0.003 + 3 * 10 / 57600.0);
    EXPECT_GE(s, wire * 0.98);
    EXPECT_LT(s, wire + 0.5); // a loaded machine oversleeps
    double before = ostrelsim_line_seconds();
    EXPECT_EQ(v.PollTerm(1, buffer.data()), 1);
    EXPECT_NEAR(ostrelsim_line_seconds() - before, 0.150 + 6 * 10 / 57600.0, 1e-6);
}

TEST_F(LineTime, ProgramImageAndFileCostTheirBytesOnceAndTellTheirProgress) {
    // 9,600 bytes at 115200 baud, 10 bits a byte: 0.83 s plus frames and the answer delay.
    const std::string pc = ::testing::TempDir() + "linetime_image.a03";
    {
        std::ofstream image(pc, std::ios::binary);
        for (int i = 0; i < 160; ++i)
            image << ":" << std::string(58, 'F') << "\n";
    }
    ASSERT_GT(d.InitCOMM(1, 3, 115200, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    const double wire = 9600 * 10 / 115200.0;
    for (const char *call : {"SendPrg", "SendFile"}) {
        const double before = ostrelsim_line_seconds();
        ASSERT_GT(std::string(call) == "SendPrg" ? d.SendPrg(pc.c_str()) : d.SendFile(pc.c_str(), "IMAGE", 0, 0), 0);
        const double spent = ostrelsim_line_seconds() - before;
        EXPECT_GT(spent, wire) << call;
        EXPECT_LT(spent, wire * 1.1 + 0.2) << call << ": the bytes cross once";
    }

    // While the line time of a transfer is waited out, another thread sees its bytes go.
    ostrelsim_set_timing(1);
    EXPECT_FALSE(d.transferProgress()) << "nothing under way";
    std::thread transfer([&] { d.SendFile(pc.c_str(), "IMAGE", 0, 0); });
    std::vector<linklibs::TransferProgress> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (seen.size() < 2 && std::chrono::steady_clock::now() < until) {
        if (auto p = d.transferProgress(); p && (seen.empty() || p->done > seen.back().done + 1000))
            seen.push_back(*p);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    transfer.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[0].total, 9600);
    EXPECT_LT(seen[0].total, 9600 + 200) << "the file's bytes and the call's own";
    EXPECT_LE(seen[1].done, seen[1].total);
    EXPECT_FALSE(d.transferProgress()) << "over with the call";
    std::remove(pc.c_str());
}

// A 64 KB file at 9600 baud takes over a minute on the line; the host stops it part way.
TEST_F(LineTime, CancelledTransfersEndAtOnceAndWriteNoFile) {
    // A folder of its own: another run of the same test never shares its files.
    const testsupport::TempFolder folder("linetime-");
    ASSERT_FALSE(folder.empty());
    const std::string dir = folder.path().string() + "/";
    const std::string pc = dir + "linetime_64k.txt";
    const std::string line = std::string(62, 'x') + "\r\n";
    {
        std::ofstream out(pc, std::ios::binary);
        for (int i = 0; i < 1024; ++i)
            out << line;
    }
    const auto readAll = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::string("<missing>");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto terminalFile = [&](const char *name) {
        std::string buffer = linklibs::makeBuffer(70000, ' ');
        return d.ViewFile(name, buffer.data(), 70000) < 0 ? std::string("<missing>")
                                                            : std::string(linklibs::bufferText(buffer));
    };
    ASSERT_GT(d.InitCOMM(1, 3, 9600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(0), 0);
    // The file the receive cases fetch, stored at once while time is off.
    ASSERT_GT(d.SendFile(pc.c_str(), "SIXTYFOU", 0, 0), 0);
    const std::string bigBefore = terminalFile("BIG");
    ASSERT_NE(bigBefore, "<missing>");
    EXPECT_FALSE(d.cancelTransfer()) << "nothing under way";

    const std::string kept = dir + "linetime_kept.txt";
    const std::string fresh = dir + "linetime_fresh.txt";
    std::remove(fresh.c_str());
    {
        std::ofstream out(kept, std::ios::binary);
        out << "the operator's own\r\n";
    }
    struct Case {
        const char *what;
        std::function<int32_t()> call;
    } cases[] = {
        {"SendFile to a new terminal file", [&] { return d.SendFile(pc.c_str(), "NEWFILE", 0, 0); }},
        {"SendFile over a terminal file", [&] { return d.SendFile(pc.c_str(), "BIG", 0, 0); }},
        {"RecvFile over a PC file", [&] { return d.RecvFile("SIXTYFOU", kept.c_str()); }},
        {"RecvFile to a new PC file", [&] { return d.RecvFile("SIXTYFOU", fresh.c_str()); }},
    };
    ostrelsim_set_timing(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t result = 0;
        std::chrono::steady_clock::time_point ended;
        std::thread transfer([&] {
            result = c.call();
            ended = std::chrono::steady_clock::now();
        });
        // Part way through: its progress shows, then the host stops it.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!d.transferProgress() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto progress = d.transferProgress();
        ASSERT_TRUE(progress) << "the transfer is under way";
        EXPECT_GT(progress->total, 65536);
        EXPECT_LT(progress->done, progress->total / 10);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(d.cancelTransfer());
        transfer.join();
        EXPECT_LT(std::chrono::duration<double>(ended - asked).count(), 1.0) << "ends within a second";
        EXPECT_EQ(result, -1);
        std::string message = linklibs::makeBuffer(130, '-');
        EXPECT_EQ(d.GetError(message.data()), 18);
        EXPECT_EQ(std::string(linklibs::bufferText(message)), "Transfer cancelled: nothing was written");
        EXPECT_FALSE(d.transferProgress());
        // The line is free at once: the next call does not wait out the rest of the file.
        EXPECT_LT(secondsOf([&] { EXPECT_EQ(d.ChgTerminal(0), 0); }), 1.0);
    }
    ostrelsim_set_timing(0);
    EXPECT_EQ(terminalFile("NEWFILE"), "<missing>") << "absent";
    EXPECT_EQ(terminalFile("BIG"), bigBefore) << "as it was, whole";
    EXPECT_EQ(readAll(kept), "the operator's own\r\n");
    EXPECT_EQ(readAll(fresh), "<missing>");
    std::remove(pc.c_str());
    std::remove(kept.c_str());
}
