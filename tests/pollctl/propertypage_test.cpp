// PropertyPage1 reading from and applying to a Tarnex by property name.
#include "fixture.h"
#include "pollctl/propertypage1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using pollctl::PropertyPage1;

namespace {

// Runs a property page against the fixture's control in both directions. The constructor and
// SelectionChanged fill the boxes from the control, ApplyChanges writes them back, and the tests
// reach each widget by its object name. An edit raises the Changed flag, an apply lowers it, and a
// refill leaves it down. Refused values show up in ui.messages, so a test can tell a refusal from
// a write that never happened.
class PropertyPageTest : public TarnexFixture {
protected:
    QLineEdit *box(const PropertyPage1 &page, const char *name) { return page.findChild<QLineEdit *>(name); }
    QCheckBox *showMonitor(const PropertyPage1 &page) { return page.findChild<QCheckBox *>("chkShowMonitor"); }
};

TEST_F(PropertyPageTest, ReadsTheSelectedControl) {
    tarnex->setProperty("LastAddress", 120);
    tarnex->TimerInterval = 75;
    PropertyPage1 page(tarnex);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("PropertyPage1"));
    EXPECT_FALSE(showMonitor(page)->isChecked());
    struct Row {
        const char *box, *text;
    } rows[] = {{"txtPollsPerStep", "0"}, {"txtTimeStep", "75"}, {"txtLastAddress", "120"},
                {"txtFirstAddress", "1"}, {"txtSpeed", "0"},     {"txtComPort", "1"}};
    for (const Row &r : rows)
        EXPECT_EQ(box(page, r.box)->text(), QLatin1String(r.text)) << r.box;
    EXPECT_FALSE(page.Changed());
    EXPECT_EQ(page.findChild<QLabel *>("lblTimeStep")->text(), QStringLiteral("TimeStep (ms):"));

    // Showing the monitor changes the control behind the page: the last address falls from 120 to
    // 50 and the polls per step rise from 0 to 12. SelectionChanged makes the open page read these
    // values again.
    tarnex->ShowMonitor();
    page.SelectionChanged();
    EXPECT_TRUE(showMonitor(page)->isChecked());
    EXPECT_EQ(box(page, "txtPollsPerStep")->text(), QStringLiteral("12"));
    EXPECT_EQ(box(page, "txtLastAddress")->text(), QStringLiteral("50"));
    EXPECT_FALSE(page.Changed());
}

TEST_F(PropertyPageTest, EditsMarkThePageChanged) {
    PropertyPage1 page(tarnex);
    QSignalSpy changed(&page, &PropertyPage1::changedChanged);
    QTest::keyClicks(box(page, "txtComPort"), "2");
    EXPECT_TRUE(page.Changed());
    page.ApplyChanges();
    EXPECT_FALSE(page.Changed());
    QTest::mouseClick(showMonitor(page), Qt::LeftButton);
    EXPECT_TRUE(page.Changed());
    // One signal per change of the flag: raised by the typed digit, lowered by the apply, raised
    // again by the click.
    EXPECT_EQ(changed.size(), 3);
    page.ApplyChanges();
    // The click above left the box checked, so this is a real toggle; setting a check box to the
    // state it already has would emit nothing.
    showMonitor(page)->setChecked(false);
    EXPECT_TRUE(page.Changed()) << "a change from code counts as a click";
}

TEST_F(PropertyPageTest, ReadingDoesNotMakeTheMonitorWindow) {
    ASSERT_EQ(monitor(), nullptr);
    PropertyPage1 page(tarnex);
    page.SelectionChanged();
    EXPECT_EQ(monitor(), nullptr);
    EXPECT_FALSE(showMonitor(page)->isChecked());
    EXPECT_EQ(tarnex->FormWidth(), 999);
    EXPECT_EQ(tarnex->FormHeight(), 999);
}

TEST_F(PropertyPageTest, TimeStepIsShownButNotOffered) {
    tarnex->TimerInterval = 75;
    PropertyPage1 page(tarnex);
    QLineEdit *timeStep = box(page, "txtTimeStep");
    EXPECT_EQ(timeStep->text(), QStringLiteral("75"));
    EXPECT_FALSE(timeStep->isEnabled());
    // A disabled line edit takes no key events; if it did, the 0 would turn 75 into 750.
    QTest::keyClicks(timeStep, "0");
    EXPECT_EQ(timeStep->text(), QStringLiteral("75"));
    page.ApplyChanges();
    EXPECT_EQ(tarnex->TimerInterval, 75) << "the page does not write it";
}

TEST_F(PropertyPageTest, AppliesThroughTheSettersLastAddressFirst) {
    PropertyPage1 page(tarnex);
    // The first showing sets the range to 1 to 50. It must therefore come before the write of 100,
    // which it would otherwise undo, and 60 fits only after that write.
    showMonitor(page)->setChecked(true);
    box(page, "txtPollsPerStep")->setText("99");
    // Being disabled stops the user but not setText, so the box really holds 75 while the control
    // has to stay at 50.
    box(page, "txtTimeStep")->setText("75");
    box(page, "txtLastAddress")->setText("100");
    box(page, "txtFirstAddress")->setText("60"); // refused if written before LastAddress
    box(page, "txtSpeed")->setText("57600");
    box(page, "txtComPort")->setText("3");
    page.ApplyChanges();

    EXPECT_TRUE(ui.messages.empty());
    ASSERT_TRUE(monitor() && monitor()->isVisible());
    EXPECT_EQ(tarnex->LastAddress(), 100);
    EXPECT_EQ(tarnex->FirstAddress(), 60);
    EXPECT_EQ(tarnex->TimerInterval, 50) << "not offered: the page does not write it";
    EXPECT_EQ(tarnex->PollsPerTimerPeriod(), 12); // read-only: the page never writes it
    EXPECT_EQ(tarnex->Speed(), 0);                // a baud rate is not a speed index
    EXPECT_TRUE(simline::calls("ChgSpeedV58").empty());
    EXPECT_EQ(tarnex->ComPort(), 3);

    showMonitor(page)->setChecked(false);
    // Cut to 16 bits, 70000 would be 4464; the message must quote the number as typed.
    box(page, "txtFirstAddress")->setText("70000");
    page.ApplyChanges();
    EXPECT_FALSE(monitor()->isVisible());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("FirstAddress property error with value: 70000"));
    EXPECT_EQ(tarnex->FirstAddress(), 60);
}

} // namespace
