// The console's line worker and the hosted control's poll thread at once: the control polls
// on its own thread from its timer while the operator lists terminal files, each call on the
// console's line worker. Run under ThreadSanitizer too, where a race between them shows.
#include "consolefixture.h"
#include "envguard.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using testsupport::occurrences;

namespace {

class PollThreadAndLineWorker : public testsupport::ConsoleFixture {
protected:
    // The control reads this once, when it first polls: its program runs only these tests.
    testsupport::EnvGuard env{"MOXTREL_POLL_THREAD", "1"};
};

} // namespace

TEST_F(PollThreadAndLineWorker, PollsOnTheirThreadWhileTheOperatorsCallsRunOnTheLineWorker) {
    setSetting("CommPort", "OptMode", "1");
    setSetting("CommPort", "TermNumb", "1");
    ASSERT_TRUE(start());
    click("cmdInit");
    click("cmdInitV58");
    click("chkMonitor");
    ASSERT_TRUE(form->tarnex()->property("inPolling").toBool());
    clearLog();

    // The operator lists the files again and again while the control's timer polls.
    find<QLineEdit>("txtPattern")->setText(QStringLiteral("*"));
    for (int i = 0; i < 10; ++i) {
        click("cmdListFiles");
        EXPECT_FALSE(find<QLabel>("lblListFiles")->text().isEmpty()) << "the call's result, call " << i;
        QTest::qWait(30);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return occurrences(callLog(), "PollTerm(") >= 5; }, 5000)) << callLog();
    EXPECT_EQ(occurrences(callLog(), "ListFiles("), 10u);
    click("chkMonitor");
}
