// The poller library stand-in on the built-in world, through its binding.
#include "simtest.h"
#include "flashstate.h"

#include "common/comdevice.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace simtest;

namespace {

class PollerTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // binding that is not available.
        ASSERT_TRUE(v.available());
    }
    // One poll with the control's buffer of 121 "-"; the result and the buffer.
    std::pair<int32_t, std::string> poll(int32_t address) {
        // Every poll starts with a fresh filler, so text from an earlier poll cannot pass for the
        // result of this one.
        std::string buf = linklibs::makeBuffer(121, '-');
        int32_t r = v.PollTerm(address, buf.data());
        return {r, buf};
    }
};

} // namespace

TEST_F(PollerTest, LineMustBeInitialised) {
    // On a line not yet initialised RetryNum gives -3, while the other three calls give -1.
    EXPECT_EQ(v.RetryNum(), -3);
    EXPECT_EQ(poll(1).first, -1);
    std::string msg = "hello";
    EXPECT_EQ(v.SendMsg(1, msg.data()), -1);
    EXPECT_EQ(v.ChgSpeedV58(0), -1);

    struct Case {
        int32_t port, rts, max, result;
    };
    // Each failing row has one argument out of range: the port gives -1, rts gives -2 and max
    // gives -3. The accepted rows stand last because the checks below need the line they leave
    // open.
    const Case cases[] = {{9, 1, 254, -1}, {0, 1, 254, -1}, {1, 3, 254, -2}, {1, -1, 254, -2}, {1, 1, 0, -3},
                          {1, 1, 255, -3}, {1, 0, 254, 0},  {4, 2, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(v.InitV58(c.port, c.rts, c.max, 0), c.result) << c.port << " " << c.rts << " " << c.max;
    EXPECT_EQ(v.RetryNum(), 3);
    // Small codes and plain rates are both accepted, but not every value: 3 and 9600 pass, 4 and
    // 4800 give -2. That differs from the -1 given before the line was open.
    for (auto [speed, result] : {std::pair{0, 0}, {3, 0}, {57600, 0}, {9600, 0}, {4, -2}, {4800, -2}, {-1, -2}})
        EXPECT_EQ(v.ChgSpeedV58(speed), result) << speed;
    EXPECT_EQ(v.ResetV58(), 0);
    // The same -3 as before the first InitV58 shows that ResetV58 closed the line.
    EXPECT_EQ(v.RetryNum(), -3);
}

TEST_F(PollerTest, PortMappedToADeviceIsOneThePcHas) {
    // COM 21 is no port of the built-in world until the operator maps it to a device; the
    // poller then opens that device, so one that is not there says so (no such device).
    EXPECT_EQ(v.InitV58(21, 1, 254, 0), -1);
    common::chooseComDevice(21, "/dev/serial/by-id/usb-Test_Adapter-if00");
    EXPECT_EQ(v.InitV58(21, 1, 254, 0), -14);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    common::chooseComDevice(21, ptsname(master));
    EXPECT_EQ(v.InitV58(21, 1, 254, 0), 0);
    EXPECT_EQ(v.ResetV58(), 0);
    ::close(master);
    common::chooseComDevice(21, {});
    EXPECT_EQ(v.InitV58(21, 1, 254, 0), -1);
}

TEST_F(PollerTest, PollResultsFollowTheTerminals) {
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    const std::string untouched = linklibs::makeBuffer(121, '-');
    struct Case {
        int32_t address, result;
    };
    // Row order matters for terminal 7, whose result alternates with each poll: 1, 0, 1, 0.
    // Addresses 0 and 255 lie just outside the range and give -1, like the garbled terminal 12.
    const Case cases[] = {{1, 1}, {2, 1}, {254, 1}, {3, 0}, {253, 0}, {12, -1}, {0, -1}, {255, -1},
                          {7, 1}, {7, 0}, {7, 1}, {7, 0}};
    for (const Case &c : cases) {
        auto [r, buf] = poll(c.address);
        EXPECT_EQ(r, c.result) << c.address;
        // Only result 2 may write to the buffer; after 1, 0 or -1 all 121 filler characters must
        // still be there.
        EXPECT_EQ(buf, untouched) << c.address;
    }

    // Terminal 5 hands over its waiting messages one per poll: source byte, then the text.
    for (const char *text : {"BADGE 00417 IN", "BADGE 00932 OUT", "DOOR 2 OPEN"}) {
        auto [r, buf] = poll(5);
        ASSERT_EQ(r, 2);
        EXPECT_EQ(buf[0], '\x05');
        EXPECT_EQ(std::string(linklibs::bufferText(buf).substr(1)), text);
    }
    EXPECT_EQ(poll(5).first, 1);

    ostrelsim_queue_message(254, "from the top");
    auto [r, buf] = poll(254);
    ASSERT_EQ(r, 2);
    // Plain char may be signed, in which case address 254 would read as -2 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(buf[0]), 254);
    EXPECT_EQ(linklibs::bufferText(buf).substr(1), "from the top");

    // Messages share one queue with GetMsgEx: what one took, the other does not see.
    ostrelsim_queue_message(2, "once");
    ASSERT_GT(d.InitCOMM(1, 0, 57600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(2), 0);
    std::string got = linklibs::makeBuffer(130, '-');
    EXPECT_EQ(d.GetMsgEx(got.data()), 0);
    EXPECT_EQ(poll(2).first, 1);
}

TEST_F(PollerTest, MessageNeverOverrunsThePollBuffer) {
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    const std::string text(300, 'm');
    // PollTerm is given no size, so the filler's length stands for the room. The source byte uses
    // one place: a filler of 1 leaves no text, 2 leaves one "m" and 121 leaves 120 of the 300.
    for (size_t filler : {size_t(0), size_t(1), size_t(2), size_t(121)}) {
        ostrelsim_queue_message(1, text.c_str());
        Guarded buf(filler);
        EXPECT_EQ(v.PollTerm(1, buf.data()), 2);
        EXPECT_TRUE(buf.guardIntact()) << filler;
        if (filler > 0) {
            EXPECT_EQ(buf.text()[0], '\x01');
            EXPECT_EQ(buf.text().substr(1), text.substr(0, filler - 1));
        }
    }
}

TEST_F(PollerTest, SendMsgDelivers) {
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    std::string msg = "PING\x02";
    EXPECT_EQ(v.SendMsg(1, msg.data()), 0);
    EXPECT_EQ(msg, "PING\x02");
    EXPECT_EQ(v.SendMsg(3, msg.data()), -2);  // nobody there
    EXPECT_EQ(v.SendMsg(12, msg.data()), -1); // garbled
    // Terminal 7 alternates for sending as it does for polling: the first message arrives, the
    // second gives -2.
    EXPECT_EQ(v.SendMsg(7, msg.data()), 0);
    EXPECT_EQ(v.SendMsg(7, msg.data()), -2);
    EXPECT_EQ(v.SendMsg(0, msg.data()), -1);
    EXPECT_TRUE(logHas("SendMsg(1, \"PING\\x02\") = 0"));
    EXPECT_TRUE(logHas("SendMsg(3, \"PING\\x02\") = -2"));

    // The forced result holds for one call only, so the second poll below is back to 1.
    ostrelsim_fail_next("PollTerm", -9);
    EXPECT_EQ(poll(1).first, -9);
    EXPECT_EQ(poll(1).first, 1);
    EXPECT_TRUE(logHas("PollTerm(1) = -9"));
}

// A delivered message that is one of the terminal's commands runs as SendCommand runs it: its
// reply is the terminal's next message, and a command it refuses is SendMsg's result.
TEST_F(PollerTest, DeliveredCommandsRunOnTheTerminal) {
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    struct Row {
        const char *message;
        int32_t result;
        const char *reply; // how the reply begins; null: nothing queued
    };
    const Row rows[] = {
        {"ECHO  hi", 0, " hi"},
        {"cfg 20 NEW NAME", 0, "CFG 20 NEW NAME"},
        {"DEL NOSUCH", -3, nullptr},
        {"PING", 0, nullptr}, // no command: only a message
        {"@MEM 667B 05", 0, "MEM 667B 05"},
        {"@CFG 88 5", 0, "CFG 88 5"},
        {"%%", 0, "!BOOT"},
        {"DIR", -3, nullptr}, // refused in the boot loader
        {"%%F1100", 0, "ERASE 1100 OK"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message);
        std::string message = r.message;
        EXPECT_EQ(v.SendMsg(1, message.data()), r.result);
        if (r.reply) {
            auto [polled, buf] = poll(1);
            ASSERT_EQ(polled, 2);
            EXPECT_EQ(std::string(linklibs::bufferText(buf).substr(1)).rfind(r.reply, 0), 0u) << buf;
        }
        EXPECT_EQ(poll(1).first, 1) << "one reply at most";
    }
    const testsupport::FlashState flash = testsupport::flashOf(1);
    EXPECT_EQ(flash.mode, 1) << "in its boot loader";
    EXPECT_EQ(flash.erased, 1u);
    // The same terminal as the link library's: the parameter set by message is its own.
    ASSERT_GT(d.InitCOMM(1, 0, 57600, 0), 0);
    ASSERT_EQ(d.ChgTerminal(1), 0);
    std::string reply = linklibs::makeBuffer(130, '-');
    ASSERT_EQ(d.SendCommand("CFG 20", reply.data()), 0);
    EXPECT_EQ(linklibs::bufferText(reply), "CFG 20 NEW NAME");
}

TEST_F(PollerTest, DeliveredMessagesMeetTheTerminalsRules) {
    ASSERT_EQ(ostrelsim_load_world_text("terminal 3\n"
                                        "message WAITING\n"
                                        "answer ping PONG 3\n"
                                        "answer * SEEN\n"
                                        "rewrite WHO? T003 HERE\n"),
              0);
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    std::string ping = "Ping now";
    EXPECT_EQ(v.SendMsg(3, ping.data()), 0);
    EXPECT_EQ(ping, "Ping now");
    // SendMsg writes the rewrite back into the caller's string. "T003 HERE" has nine characters
    // and "WHO?" only four, so just "T003" comes back.
    std::string who = "WHO?";
    EXPECT_EQ(v.SendMsg(3, who.data()), 0);
    EXPECT_EQ(who, "T003") << "rewritten within the message's own length";
    EXPECT_TRUE(logHas("SendMsg(3, \"WHO?\") = 0")) << "the log keeps what was sent";

    // Waiting messages come out in the order they were queued, answers behind the old one.
    for (const char *text : {"WAITING", "PONG 3", "SEEN", "SEEN"}) {
        auto [r, buf] = poll(3);
        EXPECT_EQ(r, 2) << text;
        // Reading as a C string from the second byte skips the source byte and relies on a NUL
        // after the text; without one the "-" filler would show up in the comparison.
        EXPECT_EQ(std::string(buf.c_str() + 1), text);
    }
    EXPECT_EQ(poll(3).first, 1);

    // The built-in terminal 2 answers PING and rewrites WHO?.
    ostrelsim_reset();
    ASSERT_EQ(v.InitV58(1, 1, 254, 0), 0);
    std::string hello = "PING";
    EXPECT_EQ(v.SendMsg(2, hello.data()), 0);
    EXPECT_EQ(std::string(poll(2).second.c_str() + 1), "PONG");
    who = "WHO?";
    EXPECT_EQ(v.SendMsg(2, who.data()), 0);
    EXPECT_EQ(who, "T002");
    EXPECT_EQ(ostrelsim_load_world_text("terminal 3\nanswer\n"), -1) << "a rule needs its word";
}
