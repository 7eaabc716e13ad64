// The far end's Hayes modem: what it takes as commands, and when "+++" is the escape.
#include "simulator/hayes.h"

#include <gtest/gtest.h>

using namespace ostrelsim::hayes;
using namespace std::chrono_literals;

namespace {

class ModemTest : public ::testing::Test {
protected:
    Modem makeModem() {
        return Modem(
            [this](const std::string &number) {
                // The number is recorded before the verdict, so busy calls appear in the list too.
                dialled.push_back(number);
                return number == "5550000" ? std::string("BUSY") : std::string("CONNECT 57600");
            },
            [this] { ++hangUps; });
    }
    // The members below are constructed after this one, so the callbacks, which use them through
    // this, must not run while the modem is being built.
    Modem modem = makeModem();
    std::vector<std::string> dialled;
    int hangUps = 0;
    // Time is a plain variable handed to the modem, so guard times pass without any waiting.
    Clock::time_point now = Clock::time_point() + 100s;

    // Bytes arriving `after` the previous ones.
    Modem::Output feed(std::string_view bytes, Clock::duration after = 10ms) {
        // The clock moves before the bytes go in, so the gap counts as silence ahead of them.
        now += after;
        return modem.feed(bytes, now);
    }
    Modem::Output tick(Clock::duration after) {
        now += after;
        return modem.tick(now);
    }
    void dialUp() {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(feed("ATDT5551234\r").reply, "\r\nCONNECT 57600\r\n");
        ASSERT_TRUE(modem.online());
    }
};

} // namespace

TEST_F(ModemTest, CommandsFromTheirAtOnAndTheDialsVerdict) {
    EXPECT_EQ(feed("ATZ\r").reply, "\r\nOK\r\n");
    EXPECT_EQ(feed("hello\r").reply, "") << "no AT: not a command";
    EXPECT_EQ(feed("ATDT5550000\r").reply, "\r\nBUSY\r\n");
    EXPECT_FALSE(modem.callUp());
    // Noise and a frame's tail before the command, the command split over two reads.
    EXPECT_EQ(feed("\x01\x07zqATD").reply, "");
    // The blank before the number is dropped and the one inside it stays, so "555 1234" is
    // dialled.
    EXPECT_EQ(feed("T 555 1234\r").reply, "\r\nCONNECT 57600\r\n");
    EXPECT_EQ(dialled, (std::vector<std::string>{"5550000", "555 1234"}));
    EXPECT_TRUE(modem.online());
    EXPECT_EQ(feed("ATH0\r").data, "ATH0\r") << "online, commands are data for the terminals";
}

TEST_F(ModemTest, EscapeOnlyWithTheGuardTimeBeforeAndAfter) {
    struct Case {
        const char *what;
        Clock::duration before;
        std::string pluses;
        std::optional<std::string> next; // bytes within the guard time after, if any
        bool escapes;
        std::string data;
    };
    const Case cases[] = {
        {"silence, +++, silence", 1100ms, "+++", std::nullopt, true, ""},
        {"too soon after data", 300ms, "+++", std::nullopt, false, "+++"},
        {"data follows within the guard", 1100ms, "+++", "X", false, "+++X"},
        {"four pluses", 1100ms, "++++", std::nullopt, false, "++++"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A case ends either online or hung up, so each one starts with a new modem and a zero
        // count.
        modem = makeModem();
        hangUps = 0;
        dialUp();
        // The frame arrives with no gap, so c.before is exactly the silence ahead of the pluses.
        feed("\x01frame", 0ms); // data just before
        std::string data = feed(c.pluses, c.before).data;
        if (c.next)
            data += feed(*c.next, 200ms).data;
        const Modem::Output half = tick(500ms);
        EXPECT_EQ(half.reply, "") << "not before the guard time has passed";
        // The two ticks add up to 1100 ms, past the guard time that 500 ms had not reached.
        const Modem::Output out = tick(600ms);
        // Held-back pluses may be released by a later feed or by either tick, so the data is
        // gathered from all of them before it is compared.
        data += half.data + out.data;
        EXPECT_EQ(out.reply, c.escapes ? "\r\nOK\r\n" : "");
        EXPECT_EQ(modem.online(), !c.escapes);
        EXPECT_EQ(data, c.data);
        if (c.escapes) {
            EXPECT_TRUE(modem.callUp()) << "escaped, the call stays up";
            // After the escape ATH0 is a command again, where online it would pass through as
            // data.
            EXPECT_EQ(feed("ATH0\r").reply, "\r\nOK\r\n");
            EXPECT_EQ(hangUps, 1);
            EXPECT_FALSE(modem.callUp());
        }
    }
}
