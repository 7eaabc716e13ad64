// The monitor window: the grid, the range and port lists, cell tooltips, closing.
#include "fixture.h"
#include "pollctl/propertypage1.h"
#include "textfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using pollctl::shared;

namespace {

// Drives the window's lists as an operator would and reads the result back from the cells, the
// lists and the control's properties. Widgets are found by object name, so renaming one in the
// window breaks these tests at run time, not when compiling.
class MonitorTest : public TarnexFixture {
protected:
    // The base must run first, since it opens the line and creates the control. Clearing the log
    // last lets a test compare the whole call log with just the calls it caused itself.
    void SetUp() override {
        TarnexFixture::SetUp();
        tarnex->LoadMonitor();
        ostrelsim_clear_log();
    }
    // Gives null when the window is not loaded or holds no such list; the helpers below use the
    // result unchecked.
    QComboBox *list(const char *name) const { return onMonitor<QComboBox>(name); }
    // The operator picks an entry.
    void choose(const char *name, int index) {
        QComboBox *l = list(name);
        l->setCurrentIndex(index);
        // Setting the index from code does not emit activated, so it is emitted by hand. This also
        // lets a test pick the entry that is already current, as the port test does.
        emit l->activated(index);
    }
    // Replaces the whole text at once and confirms it with Return, so no single keystrokes reach
    // the list and completion while typing is not exercised here.
    void type(const char *name, const char *text) {
        QComboBox *l = list(name);
        l->setEditText(QLatin1String(text));
        QTest::keyClick(l, Qt::Key_Return);
    }
    std::vector<int> visibleCells() const {
        std::vector<int> v;
        // Asks isHidden and not isVisible, because most tests never show the window and isVisible
        // would then be false for every cell.
        for (int i = 0; i <= 254; ++i)
            if (!cell(i)->isHidden())
                v.push_back(i);
        return v;
    }
    // Cell 254 stands apart from the chosen range and stays shown with it, so it is added by
    // default. The check on `to` keeps it from being listed twice when the range itself reaches
    // 254.
    static std::vector<int> cells(int from, int to, bool with254 = true) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        if (with254 && to < 254)
            v.push_back(254);
        return v;
    }
};

TEST_F(MonitorTest, LoadingBuildsTheGridForFiftyTerminalsFromOne) {
    EXPECT_EQ(monitor()->windowTitle(), QStringLiteral("Polling Monitor"));
    EXPECT_FALSE(monitor()->isVisible());
    EXPECT_EQ(tarnex->FirstAddress(), 1);
    EXPECT_EQ(tarnex->LastAddress(), 50);
    EXPECT_EQ(tarnex->PollsPerTimerPeriod(), 12);
    EXPECT_EQ(list("cmbAddrRange")->currentText(), QStringLiteral("50 term."));
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("   from:1 polling:"));
    EXPECT_EQ(visibleCells(), cells(1, 50));
    // 50 cells to a row, in drawing units of kUnit pixels.
    constexpr int U = pollctl::MonitorWindow::kUnit;
    // A cell takes 10 units across and 13 down. Cell 254 is 253 places after cell 1, which is 5
    // full rows of 50 and 3 cells more, hence 14 + 10 * 3 and 3 + 13 * 5.
    EXPECT_EQ(cell(1)->pos(), QPoint(U * 14, U * 3));
    EXPECT_EQ(cell(51)->pos(), QPoint(U * 14, U * 16));
    EXPECT_EQ(cell(254)->pos(), QPoint(U * (14 + 10 * 3), U * (3 + 13 * 5)));
    EXPECT_EQ(cell(10)->text(), QStringLiteral("__ "));
    EXPECT_EQ(textColour(cell(10)), 0xFFFF80u);
    EXPECT_EQ(fillColour(cell(10)), 0x808080u);
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:1"));
    EXPECT_EQ(onMonitor<QLabel>("lblRate")->toolTip(), QStringLiteral("Polling period to each terminal"));
}

TEST_F(MonitorTest, ChoosingACountShowsTheNewCells) {
    // Set while cell 60 is still outside the range of 1 to 50: when the wider range shows the
    // cell, it must take its state from the shared table and not appear as unanswered.
    shared().tables.termAlive[60] = 1;
    choose("cmbAddrRange", 4); // "100 term."
    EXPECT_EQ(tarnex->LastAddress(), 100);
    // 100 terminals give 25 polls a period where 50 gave 12, which is a quarter of the count,
    // rounded down.
    EXPECT_EQ(tarnex->PollsPerTimerPeriod(), 25);
    EXPECT_EQ(visibleCells(), cells(1, 100));
    EXPECT_EQ(cell(60)->text(), QStringLiteral("60 "));
    EXPECT_EQ(textColour(cell(60)), 0x0000FFu);
    EXPECT_EQ(cell(61)->text(), QStringLiteral("__ "));

    choose("cmbAddrRange", 0); // "5 term."
    EXPECT_EQ(visibleCells(), cells(1, 5));
}

TEST_F(MonitorTest, TheRangeEndsAt253WithTheCappedCountShown) {
    // The start is chosen first so that the count has to be cut: 201 + 100 - 1 would be 300, past
    // the end at 253, which leaves 253 - 201 + 1 = 53 terminals. The cut count is shown through
    // entry 7, not the entry that was picked.
    choose("cmbFrom", 4); // "from:201 polling:"
    choose("cmbAddrRange", 4); // "100 term."
    EXPECT_EQ(tarnex->FirstAddress(), 201);
    EXPECT_EQ(tarnex->LastAddress(), 253);
    EXPECT_EQ(list("cmbAddrRange")->currentIndex(), 7);
    EXPECT_EQ(list("cmbAddrRange")->currentText(), QStringLiteral("53 term."));
    EXPECT_EQ(list("cmbAddrRange")->currentData().toInt(), 53);
    EXPECT_EQ(visibleCells(), cells(201, 254, false));

    choose("cmbFrom", 0);
    // Even the largest choice ends at 253, because 254 has its own cell outside the range.
    choose("cmbAddrRange", 8); // "up to 254" from 1
    EXPECT_EQ(tarnex->LastAddress(), 253);
    EXPECT_EQ(list("cmbAddrRange")->currentText(), QStringLiteral("253 term."));
}

TEST_F(MonitorTest, TypedCounts) {
    choose("cmbFrom", 1); // from 51
    // A typed count takes over the last entry, index 8, and leaves the start alone: 51 + 30 - 1 =
    // 80.
    type("cmbAddrRange", "30");
    EXPECT_EQ(list("cmbAddrRange")->currentIndex(), 8);
    EXPECT_EQ(list("cmbAddrRange")->currentText(), QStringLiteral(" 30 term."));
    EXPECT_EQ(tarnex->FirstAddress(), 51);
    EXPECT_EQ(tarnex->LastAddress(), 80);
    EXPECT_EQ(visibleCells(), cells(51, 80));
    EXPECT_EQ(tarnex->PollsPerTimerPeriod(), 12); // only a chosen count recomputes it

    // Text that is no number and a negative count both fall back to 50 terminals, so the range
    // ends at 51 + 50 - 1 = 100. The &H prefix is read as hexadecimal: 0A is 10, ending at 60.
    struct Case {
        const char *typed, *shown;
        int last;
    } cases[] = {{"abc", " 50 term.", 100}, {"-7", " 50 term.", 100}, {"&H0A", " 10 term.", 60}};
    for (const Case &c : cases) {
        type("cmbAddrRange", c.typed);
        EXPECT_EQ(list("cmbAddrRange")->currentText(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(tarnex->LastAddress(), c.last) << c.typed;
    }
}

TEST_F(MonitorTest, TypedAndPlaceholderStarts) {
    // "from:xxx polling:" has no start of its own: it keeps and shows the one in force.
    choose("cmbFrom", 2); // from 101
    choose("cmbFrom", 5);
    EXPECT_EQ(tarnex->FirstAddress(), 101);
    EXPECT_EQ(tarnex->LastAddress(), 150);
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("from:101 polling:"));

    // A new start moves the range and keeps its count of 50, so the end goes to 120 + 50 - 1 =
    // 169.
    type("cmbFrom", "120");
    EXPECT_EQ(tarnex->FirstAddress(), 120);
    EXPECT_EQ(tarnex->LastAddress(), 169);
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("from:120 polling:"));
    EXPECT_EQ(visibleCells(), cells(120, 169));

    // A start that reads as 0 keeps the one in force; one outside the range is brought into it.
    type("cmbFrom", "xyz");
    EXPECT_EQ(tarnex->FirstAddress(), 120);
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("from:120 polling:"));
    // 999 is brought down to 253, which leaves a range of one terminal. That is why the step after
    // it, from -5 up to 1, checks only that the end is not before the start.
    type("cmbFrom", "999");
    EXPECT_EQ(tarnex->FirstAddress(), 253);
    EXPECT_EQ(tarnex->LastAddress(), 253);
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("from:253 polling:"));
    type("cmbFrom", "-5");
    EXPECT_EQ(tarnex->FirstAddress(), 1);
    EXPECT_GE(tarnex->LastAddress(), tarnex->FirstAddress());

    // The typed entry keeps its start for a later choice.
    choose("cmbFrom", 1);
    choose("cmbFrom", 5);
    EXPECT_EQ(tarnex->FirstAddress(), 1);
}

TEST_F(MonitorTest, LayoutKeepsCell254Visible) {
    tarnex->setProperty("LastAddress", 30);
    // The layout is run again after the range was changed through the property, not through a
    // list, and must neither drop cell 254 nor bring in cell 0, which is below the range.
    monitor()->LayoutTermGrid();
    EXPECT_EQ(visibleCells(), cells(1, 30));
    EXPECT_TRUE(cell(0)->isHidden());
}

TEST_F(MonitorTest, PropertiesShowInTheLists) {
    tarnex->setProperty("FirstAddress", 7);
    // A start set as a property is shown in a form of its own, padded to three digits and without
    // the closing colon that the list's entries have.
    EXPECT_EQ(list("cmbFrom")->currentText(), QStringLiteral("from:007 polling"));
    tarnex->setProperty("LastAddress", 250);
    EXPECT_EQ(list("cmbAddrRange")->currentText(), QStringLiteral("to:250"));
    tarnex->setProperty("RTSmode", 1);
    EXPECT_EQ(list("cmbRTSmode")->currentText(), QStringLiteral("n"));
    // 5 is no mode the list holds, so nothing is selected. The control then reports -1, which the
    // last line of this test relies on.
    tarnex->setProperty("RTSmode", 5);
    EXPECT_EQ(list("cmbRTSmode")->currentIndex(), -1);
    shared().lineReady = true;
    tarnex->setProperty("Speed", 3);
    EXPECT_EQ(list("cmbSpeed")->currentText(), QStringLiteral("9600"));

    // Choosing in the speed and RTS lists changes no setting.
    choose("cmbSpeed", 0);
    choose("cmbRTSmode", 2);
    EXPECT_EQ(tarnex->Speed(), 3);
    // The -1 comes from the refused 5 above; had the choice in the list been taken over, it would
    // have replaced it.
    EXPECT_EQ(tarnex->RTSmode(), -1);
}

TEST_F(MonitorTest, PortListReinitialisesTheLine) {
    // RTS mode 0: only the list's text changes.
    tarnex->setProperty("RTSmode", 0);
    // In this mode the list and the setting part: the list reads Com2 while the control stays on
    // port 1 and the line sees no call.
    choose("cmbPort", 1);
    EXPECT_EQ(list("cmbPort")->currentText(), QStringLiteral("Com2"));
    EXPECT_EQ(tarnex->ComPort(), 1);
    EXPECT_TRUE(simline::callLog().empty());

    // Line not ready: a good InitV58 makes it ready on the new port.
    tarnex->setProperty("RTSmode", 2);
    // The same entry is picked once more, now with another RTS mode. Index 1 stands for port 2,
    // the first argument of the call.
    choose("cmbPort", 1);
    EXPECT_EQ(simline::callLog(), std::vector<std::string>{"InitV58(2, 2, 254, 0) = 0"});
    EXPECT_EQ(tarnex->ComPort(), 2);
    EXPECT_TRUE(shared().lineReady);

    // Line ready: a failing port goes back to the old one, list included.
    ostrelsim_clear_log();
    // Fails just the next InitV58. The order in the log matters: the line is reset, port 4 is
    // tried and fails, and port 2 is then opened again so that the line is not left closed.
    ostrelsim_fail_next("InitV58", -1);
    choose("cmbPort", 3);
    EXPECT_EQ(simline::callLog(), (std::vector<std::string>{"ResetV58() = 0", "InitV58(4, 2, 254, 0) = -1",
                                                             "InitV58(2, 2, 254, 0) = 0"}));
    EXPECT_EQ(tarnex->ComPort(), 2);
    EXPECT_EQ(list("cmbPort")->currentText(), QStringLiteral("Com2"));

    ostrelsim_clear_log();
    // With a ready line a reset comes before the new InitV58, unlike the first change above, where
    // the line was not ready and only InitV58 was called.
    choose("cmbPort", 2);
    EXPECT_EQ(simline::callLog(), (std::vector<std::string>{"ResetV58() = 0", "InitV58(3, 2, 254, 0) = 0"}));
    EXPECT_EQ(tarnex->ComPort(), 3);
}

TEST_F(MonitorTest, AFailedPortChangeShowsAnOldPortTheListDoesNotHold) {
    // Port 7 is outside the four entries, so going back to it cannot select one. The list must
    // show it as placeholder text instead of adding an entry.
    tarnex->setProperty("ComPort", 7);
    shared().lineReady = true;
    ostrelsim_fail_next("InitV58", -1);
    choose("cmbPort", 1);
    EXPECT_EQ(tarnex->ComPort(), 7);
    EXPECT_EQ(list("cmbPort")->currentIndex(), -1);
    EXPECT_EQ(list("cmbPort")->placeholderText(), QStringLiteral("Com7")) << "shown while no entry is selected";
    EXPECT_EQ(list("cmbPort")->count(), 4) << "the fixed list keeps its four ports";
    choose("cmbPort", 2);
    EXPECT_EQ(list("cmbPort")->currentText(), QStringLiteral("Com3"));
}

TEST_F(MonitorTest, TypedCountIsReadAsTypedWithoutCompletion) {
    QComboBox *count = list("cmbAddrRange");
    count->setFocus();
    count->lineEdit()->clear();
    // Real keystrokes are needed, since setting the text as `type` does would not set off
    // completion. Were the 1 completed to 10, the range would end nine addresses later.
    QTest::keyClicks(count, "1");
    EXPECT_EQ(count->currentText(), QStringLiteral("1")) << "not completed to \"10 term.\"";
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(tarnex->LastAddress(), tarnex->FirstAddress());
}

TEST_F(MonitorTest, TooltipNamesAnAnsweringTerminal) {
    // The tooltip is read only after the Enter event has been handled, because a change in the
    // table alone need not update it.
    auto hover = [&](int i) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(cell(i), &enter);
        return cell(i)->toolTip();
    };
    EXPECT_TRUE(hover(7).isEmpty());
    shared().tables.termAlive[7] = 1;
    EXPECT_EQ(hover(7), QStringLiteral("Terminal: [007]"));
    // A negative entry counts as answering too, so the tooltip depends on the value being other
    // than zero, not on it being 1.
    shared().tables.termAlive[123] = -1;
    EXPECT_EQ(hover(123), QStringLiteral("Terminal: [123]"));
}

TEST_F(MonitorTest, ClosingOnlyHides) {
    tarnex->ShowMonitor();
    ASSERT_TRUE(monitor()->isVisible());
    QPointer<pollctl::MonitorWindow> window = monitor();
    // close() gives false when the window refuses the close event. The QPointer would turn null if
    // the window were deleted, so it shows that the next ShowMonitor brings back the same object.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(window);
    EXPECT_EQ(tarnex->FormWidth(), 999);
    tarnex->ShowMonitor();
    EXPECT_TRUE(window->isVisible());
}

// Sent, answered, lost and sent where no terminal is, as the window shows them.
struct Frames {
    long sent = -1, answered = -1, lost = -1, noTerminal = -1;
    bool operator==(const Frames &) const = default;
};
// Found by the test library through the type's namespace, so a failed comparison prints the four
// counts in words instead of raw bytes.
void PrintTo(const Frames &f, std::ostream *os) {
    *os << f.sent << " sent, " << f.answered << " answered, " << f.lost << " lost, " << f.noTerminal << " no terminal";
}

TEST_F(MonitorTest, FrameCountsOfAWorldWithSilentAndFaultyTerminals) {
    ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"
                                        "terminal 2\n  message BADGE 00417 IN\n"
                                        "terminal 3 silent\n"
                                        "terminal 4 faulty\n"),
              0);
    auto shown = [&] {
        const QString text = onMonitor<QLabel>("lblFrames")->text();
        const auto m = QRegularExpression(
                           QStringLiteral("^Frames sent: (\\d+)  answered: (\\d+)  lost: (\\d+)  no terminal: (\\d+)$"))
                           .match(text);
        // On a mismatch the captures are empty and read as 0, so this check is what tells a
        // changed caption from counts that really are zero.
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        return Frames{m.captured(1).toLong(), m.captured(2).toLong(), m.captured(3).toLong(), m.captured(4).toLong()};
    };
    // What the line saw, from the simulator's own log, in the first sweep: terminals 1 and
    // 2 answer, the faulty one garbles, the silent one and the empty addresses give nothing.
    auto fromLog = [] {
        // Holds only for a first sweep. Here a 0 always means that no terminal is there, whereas
        // the window counts a 0 from a terminal that has answered before as lost.
        Frames f{0, 0, 0, 0};
        for (const std::string &call : simline::calls("PollTerm")) {
            ++f.sent;
            if (call.ends_with(" = 1") || call.ends_with(" = 2"))
                ++f.answered;
            else if (call.ends_with(" = 0"))
                ++f.noTerminal;
            else
                ++f.lost;
        }
        return f;
    };
    host->show();
    tarnex->ShowMonitor();
    choose("cmbAddrRange", 0); // "5 term.": 1 to 5 and 254
    auto *run = face<QCheckBox>("ckRunPolling");
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(run->isChecked());
    tarnex->findChild<QTimer *>(QStringLiteral("Timer1"))->stop(); // the test gives the ticks
    EXPECT_EQ(shown(), (Frames{0, 0, 0, 0}));
    // Drops the calls made while polling was started, so that the log covers just the six ticks
    // below.
    ostrelsim_clear_log();
    for (int i = 0; i < 6; ++i)
        tarnex->Timer1Tick();
    const std::vector<int> polled = simline::polledAddresses();
    for (int a : {1, 2, 3, 4, 5, 254})
        EXPECT_NE(std::find(polled.begin(), polled.end(), a), polled.end()) << a;
    // Six polls split into 2 answered (1 and 2), 1 lost (4) and 3 without a terminal (3, 5 and
    // 254).
    const Frames afterTicks = fromLog();
    EXPECT_EQ(afterTicks.sent, 6);
    EXPECT_EQ(afterTicks.answered, 2);
    EXPECT_EQ(afterTicks.lost, 1) << "only the faulty terminal's garbled answer";
    EXPECT_EQ(shown(), afterTicks);

    // Stopping keeps the counts. A terminal that has answered and then misses is lost; a
    // message sent counts its poll and the message itself.
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_FALSE(run->isChecked());
    EXPECT_EQ(shown(), afterTicks);
    tarnex->setProperty("PollThis", short(1));
    // The same result 0 that counted as no terminal for address 3 must count as lost here, because
    // terminal 1 answered in the sweep.
    ostrelsim_fail_next("PollTerm", 0);
    tarnex->OnePolling();
    // Carried along by hand through the next steps. The other three counts add up to `sent` each
    // time: 2 + 2 + 3 = 7 here, 2 + 3 + 4 = 9 after the message to 3, and 4 + 3 + 4 = 11 after the
    // one to 1.
    Frames now = afterTicks;
    ++now.sent;
    ++now.lost;
    EXPECT_EQ(shown(), now);
    short address = 3;
    QString message = QStringLiteral("HELLO");
    tarnex->SendMessage(address, message);
    now.sent += 2;
    ++now.noTerminal; // the poll of the silent address
    ++now.lost;       // the message it never took
    EXPECT_EQ(shown(), now);
    address = 1;
    tarnex->SendMessage(address, message);
    now.sent += 2;
    now.answered += 2;
    EXPECT_EQ(shown(), now);

    // Polling started again counts afresh.
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(run->isChecked());
    tarnex->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    EXPECT_EQ(shown(), (Frames{0, 0, 0, 0}));
    tarnex->StopPolling();
}

TEST_F(MonitorTest, AHealthyLineLosesNothingWhereverNoTerminalIs) {
    ASSERT_EQ(ostrelsim_load_world_text("terminal 1\nterminal 2\n"), 0);
    host->show();
    tarnex->ShowMonitor();
    auto *run = face<QCheckBox>("ckRunPolling");
    QTest::mouseClick(run, Qt::LeftButton); // 1 to 50 and 254
    tarnex->findChild<QTimer *>(QStringLiteral("Timer1"))->stop();
    // At 12 polls a tick this makes 480 polls over 51 addresses, so the empty ones are polled
    // again and again and still must not turn into losses.
    for (int i = 0; i < 40; ++i)
        tarnex->Timer1Tick();
    const QString text = onMonitor<QLabel>("lblFrames")->text();
    // The spaces on both sides pin the whole number, and the second check makes sure that empty
    // addresses were polled at all.
    EXPECT_TRUE(text.contains(QStringLiteral("  lost: 0  "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("no terminal: 0"))) << text.toStdString();
    tarnex->StopPolling();
}

TEST_F(MonitorTest, ListsShowThePortSpeedAndRtsModeInForce) {
    // The control was set up before its window was loaded, as a host does.
    delete tarnex;
    // The pointer is cleared because the fixture's helpers would otherwise use a deleted control.
    // Deleting it also takes it off its host, so the host does not delete it again.
    tarnex = nullptr;
    ASSERT_EQ(monitor(), nullptr);
    tarnex = new pollctl::Tarnex(host.get());
    tarnex->setProperty("ComPort", 2);
    tarnex->setProperty("RTSmode", 1);
    shared().lineReady = true;
    tarnex->setProperty("Speed", 2);
    // Everything is set before this call, so the lists have to be filled from the control's values
    // and not by its setters. The change to port 3 further down covers the setter with the window
    // loaded.
    tarnex->LoadMonitor();
    EXPECT_EQ(list("cmbPort")->currentText(), QStringLiteral("Com2"));
    EXPECT_EQ(list("cmbSpeed")->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(list("cmbRTSmode")->currentText(), QStringLiteral("n"));
    tarnex->setProperty("ComPort", 3);
    EXPECT_EQ(list("cmbPort")->currentText(), QStringLiteral("Com3"));
}

TEST_F(MonitorTest, TheControlsEndUnloadsTheWindow) {
    // Watches the window itself, since the shared pointer could be cleared while the window lived
    // on.
    QPointer<pollctl::MonitorWindow> window = monitor();
    delete tarnex;
    tarnex = nullptr;
    EXPECT_TRUE(window.isNull());
}

TEST_F(MonitorTest, CaptionsOfTheControlsWindowsFit) {
    tarnex->ShowMonitor();
    testsupport::expectTextsFit(monitor());
    host->show();
    testsupport::expectTextsFit(host.get());
    tarnex->StopPolling(); // shows the current address
    testsupport::expectTextsFit(monitor());
    // Counts of a line polled for years.
    monitor()->showFrameCounts(pollctl::FrameCounts{99999999999, 99999999999, 99999999999});
    testsupport::expectTextsFit(monitor());
    pollctl::PropertyPage1 page(tarnex);
    page.show();
    testsupport::expectTextsFit(&page);
}

} // namespace
