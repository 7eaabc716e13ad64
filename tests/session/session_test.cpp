// The session without any window: each operation's result, reply and GetError text, the
// order of its signals, a timer's call in the background with an operator's call behind it,
// and the channel modes' rules.
#include "session/session.h"

#include "linklibs/binding.h"
#include "freshsimline.h"
#include "simulator/ostrelsim.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using session::CallResult;
using session::ChannelMode;
using session::Session;

namespace {

// The buffer is 65536 bytes of zeros and is cut to the length the simulator returns. Without the
// cut, the padding would stay in the string and comparisons with the whole log, such as the one
// after DIR, would fail.
std::string callLog() {
    std::string log(1 << 16, '\0');
    log.resize(ostrelsim_call_log(log.data(), log.size()));
    return log;
}

// Every signal of a session as one line each, in the order they came.
struct Heard {
    // The lambdas hold this, and the connections last as long as the session, not as long as
    // Heard. So a Heard must not be copied or moved, and no signal may come once it is gone.
    explicit Heard(Session &s) {
        QObject::connect(&s, &Session::sent, &s, [this](int a, const std::string &b) { add("sent", a, b); });
        QObject::connect(&s, &Session::received, &s, [this](int a, const std::string &b) { add("received", a, b); });
        // A failure line reads "failed 1 DeleFile(NOSUCH.TXT) -3 " and then the error text. The
        // text varies, so tests either append r.errorText or compare only the start of the line.
        QObject::connect(&s, &Session::failed, &s, [this](int a, const CallResult &r, const QString &arg) {
            add("failed", a, std::string(r.function) + "(" + arg.toStdString() + ") " + std::to_string(r.result) + " " +
                                 r.errorText);
        });
        QObject::connect(&s, &Session::succeeded, &s, [this](int a, const CallResult &r, const QString &arg) {
            add("succeeded", a, std::string(r.function) + "(" + arg.toStdString() + ") " + std::to_string(r.result));
        });
        QObject::connect(&s, &Session::activity, &s, [this](int a, const std::string &t) { add("activity", a, t); });
    }
    void add(const char *what, int address, const std::string &text) {
        lines.push_back(std::string(what) + " " + std::to_string(address) + " " + text);
    }
    std::vector<std::string> lines;
};

// Each test starts with an open channel, terminal 1 selected and an empty call log, so a test can
// compare the log from its first character.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\nfile A HELLO\n|hello\n"), 0);
        // Success differs between the two calls: opening the channel gives a number above 0,
        // selecting a terminal gives exactly 0. The log is cleared last, which keeps these setup
        // calls out of what the tests read.
        ASSERT_GT(s.initComm(1, ChannelMode::Dorv, 9600, 0).result, 0);
        ASSERT_EQ(s.setTerminal(1).result, 0);
        s.setAddress(1);
        ostrelsim_clear_log();
    }
    // Declared before the session on purpose: members are destroyed in reverse order, so the
    // simulated line is still there while the session is torn down.
    testsupport::FreshSimLine simulated; // the built-in world, answering at once
    Session s;
};

} // namespace

TEST_F(SessionTest, ACommandTellsWhatWasSentAndWhatCameBack) {
    Heard heard(s);
    const CallResult r = s.sendCommand("DIR");
    EXPECT_EQ(r.result, 0);
    EXPECT_STREQ(r.function, "SendCommand");
    EXPECT_NE(r.reply.find("HELLO"), std::string::npos) << r.reply;
    EXPECT_TRUE(r.errorText.empty());
    ASSERT_EQ(heard.lines.size(), 2u);
    EXPECT_EQ(heard.lines[0], "sent 1 DIR");
    // Built from r.reply, so the signal must carry the very text the caller got. The log compared
    // next is a single line, which also proves that a successful call asks no GetError.
    EXPECT_EQ(heard.lines[1], "received 1 " + r.reply);
    EXPECT_EQ(callLog(), "SendCommand(\"DIR\") = 0\n");
}

TEST_F(SessionTest, AFailureAsksGetErrorStraightAfterItAndCarriesItsText) {
    Heard heard(s);
    ostrelsim_fail_next("DeleFile", -3);
    const CallResult r = s.deleteFile("NOSUCH.TXT");
    EXPECT_EQ(r.result, -3);
    EXPECT_GE(r.errorNumber, 0);
    EXPECT_FALSE(r.errorText.empty());
    const std::string log = callLog();
    // rfind with position 0 tests only the start of the log. The pattern runs across the line
    // break, so any call between the failed DeleFile and its GetError would break the match.
    EXPECT_EQ(log.rfind("DeleFile(\"NOSUCH.TXT\") = -3\nGetError(", 0), 0u) << log;
    // The number carried is the one GetError returned.
    const size_t asked = log.find("GetError(");
    ASSERT_NE(asked, std::string::npos) << log;
    // Cuts out the GetError line alone, without its line break, so that ends_with compares the
    // returned number with r.errorNumber and not with a later line.
    const std::string getError = log.substr(asked, log.find('\n', asked) - asked);
    EXPECT_TRUE(getError.ends_with(") = " + std::to_string(r.errorNumber))) << getError;
    ASSERT_EQ(heard.lines.size(), 1u);
    EXPECT_EQ(heard.lines[0], "failed 1 DeleFile(NOSUCH.TXT) -3 " + r.errorText);
}

TEST_F(SessionTest, CallsWithoutTerminalBytesAreToldAsSucceededAndAPasswordNowhere) {
    Heard heard(s);
    EXPECT_EQ(s.changeDrive("B").result, 0);
    ostrelsim_fail_next("SetPassword", -1);
    const CallResult pw = s.setPassword("S3CRET");
    EXPECT_EQ(pw.result, -1);
    ASSERT_EQ(heard.lines.size(), 2u);
    EXPECT_EQ(heard.lines[0], "succeeded 1 ChgDrv(B) 0");
    // The brackets are empty: the failure is told with no argument where DeleFile shows its file
    // name. The loop below then searches each line for the password, the error text included.
    EXPECT_EQ(heard.lines[1].rfind("failed 1 SetPassword() -1", 0), 0u) << heard.lines[1];
    for (const std::string &line : heard.lines)
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
}

TEST_F(SessionTest, ATimersCallGoesOnAtOnceAndAnOperatorsCallWaitsBehindIt) {
    // With the simulated line answering at once, DIR could be over before the next call is made.
    // Wire time keeps it in progress, so that GetMsgEx really has to queue.
    ostrelsim_set_timing(1); // 9600 baud: a command takes its bytes' time on the wire
    Heard heard(s);
    bool applied = false;
    CallResult background;
    s.sendCommandLater("DIR", [&](const CallResult &r) {
        background = r;
        applied = true;
    });
    EXPECT_TRUE(s.backgroundBusy());
    EXPECT_FALSE(applied) << "the result is applied from the event loop, once the call ended";
    // Returns only after DIR has ended too, yet the callback has not run: waiting for an
    // operator's call must not deliver background results in the middle of the caller's code.
    const CallResult mine = s.getMsgEx(); // made meanwhile: waits behind it on the worker
    EXPECT_FALSE(applied);
    const std::string log = callLog();
    EXPECT_EQ(log.find("SendCommand(\"DIR\")"), 0u) << log;
    EXPECT_NE(log.find("GetMsgEx("), std::string::npos) << log;
    // One pass is enough, since DIR ended before GetMsgEx returned and its result is already
    // waiting for the event loop.
    QCoreApplication::processEvents();
    ASSERT_TRUE(applied);
    EXPECT_EQ(background.result, 0);
    EXPECT_TRUE(background.background);
    EXPECT_NE(background.reply.find("HELLO"), std::string::npos);
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(std::string(mine.function), "GetMsgEx");
    EXPECT_FALSE(mine.background) << "the operator's call is no timer's call";
}

TEST_F(SessionTest, ATimersFailureIsNoNewsAndAsksNoGetError) {
    Heard heard(s);
    bool applied = false;
    s.getResponseLater([&](const CallResult &r) {
        applied = true;
        EXPECT_LT(r.result, 0);
    });
    // Sleeps until an event arrives instead of spinning. The callback sets applied, so the loop
    // ends only if the background result is delivered.
    while (!applied)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(heard.lines.empty());
    EXPECT_EQ(callLog().find("GetError"), std::string::npos);
}

TEST_F(SessionTest, StraightBindingCallsOnTheSessionsThreadQueueOnItsWorker) {
    ostrelsim_set_timing(1);
    // Between attach and detach, a direct call on the binding takes its place in the session's
    // queue. Wire time keeps DIR running, so a call that went round the queue could reach the log
    // first.
    s.attach();
    s.sendCommandLater("DIR", {});
    std::string buffer = s.replyBuffer();
    // Accepts -1 as well, because the order of the calls is under test here, not whether a reply
    // was waiting.
    EXPECT_GE(linklibs::Dorvc::instance().GetMsgEx(buffer.data()), -1);
    s.detach();
    const std::string log = callLog();
    EXPECT_EQ(log.find("SendCommand(\"DIR\")"), 0u) << "the straight call came after the queued one: " << log;
    // Lets the queued command's result be delivered before the fixture takes the session down.
    while (s.backgroundBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST_F(SessionTest, RecordsNameTheTerminalTheLastSelectionThatWorkedChose) {
    Heard heard(s);
    // Changes the address without selecting a terminal, so the two differ: records must still say
    // 1, and 7 may appear only after the channel is closed.
    s.setAddress(7); // what the address box says now
    s.postCommand("ECHO a");
    ostrelsim_fail_next("SetTerminal", -1);
    s.setTerminal(9); // refused: terminal 1 still answers
    s.postCommand("ECHO b");
    EXPECT_EQ(s.exitComm().result, 0);
    s.postCommand("ECHO c"); // no terminal chosen on a closed channel: the box's
    // Keeps only the "sent" lines, as the refused selection and the closing of the channel may add
    // lines of their own.
    std::vector<std::string> sent;
    for (const std::string &line : heard.lines)
        if (line.rfind("sent ", 0) == 0)
            sent.push_back(line);
    EXPECT_EQ(sent, (std::vector<std::string>{"sent 1 ECHO a", "sent 1 ECHO b", "sent 7 ECHO c"}));
}

TEST(ChannelModes, TheModesOfThePollerLineAndOfAddressZero) {
    struct Row {
        int number;
        bool vel58;
        bool addressZero;
    };
    // No mode is in both groups: 0, 1 and 5 are the vel58 ones, 4 and 6 accept address 0, and 2, 3
    // and 8 are neither.
    const Row rows[] = {{0, true, false}, {1, true, false}, {2, false, false}, {3, false, false},
                        {4, false, true}, {5, true, false}, {6, false, true},  {8, false, false}};
    for (const Row &row : rows) {
        EXPECT_EQ(session::isVel58Mode(row.number), row.vel58) << row.number;
        EXPECT_EQ(session::acceptsAddressZero(session::channelMode(row.number)), row.addressZero) << row.number;
    }
}

int main(int argc, char **argv) {
    // Set before a fixture creates its simulated line. Tests that need wire time turn it on
    // themselves with ostrelsim_set_timing.
    qputenv("MOXTREL_SIM_TIME", "0");
    QCoreApplication app(argc, argv); // no widget and no display: a core application is enough
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
