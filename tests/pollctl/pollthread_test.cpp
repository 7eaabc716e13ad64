// Polls on their own thread: the tick hands them over and returns, the results come back in
// poll order on the user-interface thread, a slow line gets no burst of late ticks, and the
// host's own poller calls wait behind the polls in hand.
#include "fixture.h"
#include "linklibs/binding.h"
#include "pollctl/pollworker.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

class PollThread : public TarnexFixture {
protected:
    void SetUp() override {
        pollctl::setPollsOnOwnThread(true);
        TarnexFixture::SetUp();
        ostrelsim_set_timing(1);
    }
    void TearDown() override {
        pollctl::waitForPolls();
        pollctl::setPollsOnOwnThread(false);
        ostrelsim_set_timing(0);
    }
    // Polling on, ticks given by the test alone.
    void startPolling() {
        tarnex->StartPolling();
        tarnex->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    }
    // Lets the results come back, with a bound.
    bool settle() {
        return QTest::qWaitFor([] { return !pollctl::pollWorker()->busy(); }, 5000);
    }
};

TEST_F(PollThread, TickReturnsAtOnceAndResultsComeBackInPollOrder) {
    QSignalSpy status(tarnex, &pollctl::Tarnex::StatusChanged);
    QSignalSpy received(tarnex, &pollctl::Tarnex::Received);
    // Terminals 1 to 12 take 20 ms each to answer: a batch keeps the line busy 240 ms.
    std::string world;
    for (int a = 1; a <= 12; ++a)
        world += "terminal " + std::to_string(a) + "\n  delay 20\n" + (a == 5 ? "  message BADGE 00417 IN\n" : "");
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    startPolling(); // 1 to 50: 12 polls a tick
    QElapsedTimer clock;
    clock.start();
    tarnex->Timer1Tick();
    EXPECT_LT(clock.elapsed(), 100) << "the tick does not wait for the line";
    EXPECT_TRUE(status.isEmpty()) << "nothing is raised before the results are back";
    QLabel *frames = onMonitor<QLabel>("lblFrames");
    EXPECT_EQ(frames->text(), QStringLiteral("Frames sent: 0  answered: 0  lost: 0  no terminal: 0")) << "nor counted";
    ASSERT_TRUE(settle());
    EXPECT_EQ(frames->text(), QStringLiteral("Frames sent: 12  answered: 12  lost: 0  no terminal: 0"));
    EXPECT_EQ(simline::polledAddresses(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].value<short>(), 5);
    EXPECT_EQ(received[0][1].toString(), QStringLiteral("BADGE 00417 IN"));
    std::vector<short> changed;
    for (const auto &args : status)
        changed.push_back(args[0].value<short>());
    EXPECT_TRUE(std::is_sorted(changed.begin(), changed.end())) << "events in poll order";
    EXPECT_FALSE(changed.empty());
}

TEST_F(PollThread, ASlowLineGetsNoBurstOfLateTicks) {
    startPolling();
    // Ten ticks while the first batch is still on the line: one more batch follows, no more.
    for (int i = 0; i < 10; ++i)
        tarnex->Timer1Tick();
    ASSERT_TRUE(settle());
    EXPECT_EQ(simline::polledAddresses().size(), 24u);
    tarnex->StopPolling();
}

TEST_F(PollThread, SilentTerminalsKeepTheCadenceWithNothingToMakeUp) {
    // At 9600 baud a poll nobody answers takes its request and a 3 ms answer window: a
    // batch of 12 holds the line about 74 ms, longer than the 50 ms tick, on the real timer.
    std::string world;
    for (int a = 1; a <= 12; ++a)
        world += "terminal " + std::to_string(a) + " silent\n";
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ASSERT_EQ(linklibs::Vel58c::instance().ChgSpeedV58(9600), 0);
    const double line0 = ostrelsim_line_seconds();
    QElapsedTimer clock;
    clock.start();
    tarnex->StartPolling();
    QTest::qWait(600);
    const size_t atStop = simline::polledAddresses().size();
    const double wall = clock.nsecsElapsed() / 1e9;
    tarnex->StopPolling();
    const size_t afterStop = simline::polledAddresses().size();
    EXPECT_LE(afterStop - atStop, 12u) << "only the batch on the line is finished, no missed ticks made up";
    EXPECT_GE((ostrelsim_line_seconds() - line0) / wall, 0.5) << "the line is kept busy";
    // A terminal that has never answered cannot be told from an empty address.
    EXPECT_EQ(onMonitor<QLabel>("lblFrames")->text(),
              QStringLiteral("Frames sent: %1  answered: 0  lost: 0  no terminal: %1").arg(afterStop));
}

TEST_F(PollThread, TheControlsPollsTakeTurnsWithAHostAtTheLinesLock) {
    startPolling();
    // Whoever else holds the line (a host's call in flight), the next poll waits for it.
    const int port = linklibs::linePort(linklibs::CallInfo::Library::Vel58c);
    std::unique_lock hostsCall(linklibs::lineLock(port));
    tarnex->Timer1Tick();
    ASSERT_TRUE(pollctl::pollWorker()->busy());
    QTest::qWait(100);
    EXPECT_TRUE(simline::polledAddresses().empty()) << "no poll started in the middle of the host's call";
    hostsCall.unlock();
    pollctl::waitForPolls();
    EXPECT_FALSE(pollctl::pollWorker()->busy()) << "the batch finished and was handed over";
    EXPECT_EQ(simline::polledAddresses().size(), 12u);
}

TEST_F(PollThread, HostCallsWaitBehindThePollsInHand) {
    QSignalSpy received(tarnex, &pollctl::Tarnex::Received);
    startPolling();
    tarnex->Timer1Tick();
    short address = 5;
    QString message = QStringLiteral("HELLO");
    tarnex->SendMessage(address, message);
    // Every poll of the batch came before the host's own calls, none beside them.
    std::vector<int> polled = simline::polledAddresses();
    ASSERT_GE(polled.size(), 13u);
    EXPECT_EQ(std::vector<int>(polled.begin(), polled.begin() + 12),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(polled[12], 5) << "SendMessage's own poll comes last";
    // The batch's message from 5 is raised before SendMessage's.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0][1].toString(), QStringLiteral("BADGE 00417 IN"));
    EXPECT_EQ(received[1][1].toString(), QStringLiteral("BADGE 00932 OUT"));
    tarnex->StopPolling();
}

} // namespace
