// The far end's Hayes modem: its dialogue (echo, result forms, S-registers, errors,
// backspace), what it takes as commands, and when "+++" is the escape.
#include "simulator/hayes.h"
#include "simulator/wire.h"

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
        now += after;
        return modem.feed(bytes, now);
    }
    Modem::Output tick(Clock::duration after) {
        now += after;
        return modem.tick(now);
    }
    void dialUp() {
        ASSERT_EQ(feed("ATE0\r").reply, "ATE0\r\r\nOK\r\n");
        ASSERT_EQ(feed("ATDT5551234\r").reply, "\r\nCONNECT 57600\r\n");
        ASSERT_TRUE(modem.online());
    }
    // The escape with its guard times, answered as the modem's result form says.
    void escape(const std::string &ok) {
        feed("+++", 1100ms);
        ASSERT_EQ(tick(1100ms).reply, ok);
        ASSERT_FALSE(modem.online());
    }
};

} // namespace

TEST_F(ModemTest, DialogueOfAHayesModem) {
    // One modem through a whole session: each line as sent, and what comes back (echo
    // first, while it is on).
    struct Step {
        std::string send;
        std::string reply;
    };
    const Step steps[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"ATI3\r", "ATI3\r\r\nOSTREL LINE MODEM\r\n\r\nOK\r\n"},
        {"ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
        {"ATS7=60 S7?\r", "ATS7=60 S7?\r\r\n060\r\n\r\nOK\r\n"},
        {"ATS13=1\r", "ATS13=1\r\r\nERROR\r\n"},
        {"ATS7=256\r", "ATS7=256\r\r\nERROR\r\n"},
        {"ATY\r", "ATY\r\r\nERROR\r\n"},
        {"ATE2\r", "ATE2\r\r\nERROR\r\n"},
        {"hello\r", "hello\r"}, // no AT: echoed, not a command
        {"ATXY\b\bS0?\r", "ATXY\b\bS0?\r\r\n000\r\n\r\nOK\r\n"}, // backspace takes back a character
        {"AT&F&C1&D2X4\r", "AT&F&C1&D2X4\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"}, // the echo goes once the command has run
        {"ATS7?\r", "\r\n050\r\n\r\nOK\r\n"}, // &F brought the defaults back
        {"ATV0\r", "0\r"},
        {"ATY\r", "4\r"},
        {"ATDT5550000\r", "7\r"},
        {"ATDT 555 1234\r", "1\r"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.send);
        EXPECT_EQ(feed(s.send).reply, s.reply);
    }
    EXPECT_EQ(dialled, (std::vector<std::string>{"5550000", "555 1234"}));
    ASSERT_TRUE(modem.online());
    const Modem::Output data = feed("ATH0\r");
    EXPECT_EQ(data.data, "ATH0\r") << "online, commands are data for the terminals";
    EXPECT_EQ(data.reply, "");
    escape("0\r");
    EXPECT_TRUE(modem.callUp()) << "escaped, the call stays up";
    EXPECT_EQ(feed("ATO\r").reply, "1\r");
    escape("0\r");
    EXPECT_EQ(feed("ATQ1\r").reply, "");
    EXPECT_EQ(feed("ATY\r").reply, "") << "quiet: no results at all";
    EXPECT_EQ(hangUps, 0);
    EXPECT_EQ(feed("ATZ\r").reply, "\r\nOK\r\n") << "ATZ: defaults back (words, no longer quiet)";
    EXPECT_EQ(hangUps, 1) << "and the call hung up";
    EXPECT_FALSE(modem.callUp());
    EXPECT_EQ(feed("AT\r").reply, "AT\r\r\nOK\r\n") << "echo on again";
}

TEST_F(ModemTest, FramesAndDataAreNeverCommands) {
    // A frame whose payload spells a dial, on a line whose modem is not on line.
    const std::string frame = ostrelsim::wire::encode({0, 1, 0, "\r\nATDT5551234\r\nATZ\r\n"});
    const Modem::Output out = feed(frame);
    EXPECT_EQ(out.reply, "");
    EXPECT_EQ(out.data, frame);
    EXPECT_TRUE(dialled.empty());
    // A SOH in noise may start a frame: once the bytes stall, they were none.
    EXPECT_EQ(feed("\x01\x07zqATD").reply, "");
    EXPECT_EQ(feed("T5551234\r").reply, "");
    EXPECT_EQ(tick(50ms).reply, "");
    EXPECT_EQ(tick(100ms).reply, "\x01\x07zqATDT5551234\r\r\nCONNECT 57600\r\n") << "noise before AT is passed over";

    // Hanging up: ATH0 after the escape, ATZ, and DTR going low.
    escape("\r\nOK\r\n");
    EXPECT_EQ(feed("ATH0\r").reply, "ATH0\r\r\nOK\r\n");
    EXPECT_EQ(hangUps, 1);
    EXPECT_FALSE(modem.callUp());
    dialUp();
    modem.dropDtr();
    EXPECT_EQ(hangUps, 2);
    EXPECT_FALSE(modem.callUp());
    EXPECT_EQ(feed("ATH0\r").reply, "\r\nOK\r\n");
    EXPECT_EQ(hangUps, 2) << "nothing more to hang up";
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
        {"two pluses are data", 1100ms, "++", std::nullopt, false, "++"},
        {"one plus is data", 1100ms, "+", std::nullopt, false, "+"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        modem = makeModem();
        hangUps = 0;
        dialUp();
        feed("\x01frame", 0ms); // data just before
        std::string data = feed(c.pluses, c.before).data;
        if (c.next)
            data += feed(*c.next, 200ms).data;
        const Modem::Output half = tick(500ms);
        EXPECT_EQ(half.reply, "") << "not before the guard time has passed";
        const Modem::Output out = tick(600ms);
        data += half.data + out.data;
        EXPECT_EQ(out.reply, c.escapes ? "\r\nOK\r\n" : "");
        EXPECT_EQ(modem.online(), !c.escapes);
        EXPECT_EQ(data, c.data);
    }
    // The guard time is S12's, in fiftieths of a second.
    modem = makeModem();
    dialUp();
    escape("\r\nOK\r\n");
    EXPECT_EQ(feed("ATS12=10 O\r").reply, "\r\nCONNECT\r\n");
    feed("+++", 250ms);
    EXPECT_EQ(tick(250ms).reply, "\r\nOK\r\n") << "a fifth of a second is enough now";
}
