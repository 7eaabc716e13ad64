// Time on the simulated line: what exchanges cost, time-outs of silent terminals, the wait of
// GetMsgEx, and a line that answers at once when time is off.
#include "simtest.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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

double secondsOf(const std::function<void()> &call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
