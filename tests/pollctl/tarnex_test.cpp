// Tarnex on the simulated line: properties and saved properties, the polling cycle,
// messages, remote start and stop, line set-up.
#include "fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using pollctl::shared;
using pollctl::Tarnex;

namespace {

using TarnexTest = TarnexFixture;

// Both ends are included, so range(1, 3) gives 1, 2, 3; a start above the end gives an empty list.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int a = from; a <= to; ++a)
        v.push_back(a);
    return v;
}

// Takes its left side by value and extends that copy, so expected poll orders can be chained piece
// by piece without changing the pieces.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// FirstAddress has to stay below LastAddress, starting here from 1 and 250: 250 is refused as
// FirstAddress because equal is not below. The large values check that the range test comes before
// any cut to 16 bits: 65636 would wrap to 100, 65541 to 5 and -65436 to 100, all of which would
// pass.
TEST_F(TarnexTest, RefusedAddressesShowTheirMessageAndKeepTheValue) {
    struct Case {
        const char *property;
        int value;
    } cases[] = {{"LastAddress", 1},      {"LastAddress", 0},      {"LastAddress", 255},
                 {"FirstAddress", 254},   {"FirstAddress", 0},     {"FirstAddress", 250},
                 {"LastAddress", 65636},  {"FirstAddress", 65541}, {"LastAddress", -65436}};
    // A refused value changes neither address, so each case starts from the same pair, 1 and 250.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
        // Emptied for each case, so the count of one below belongs to this assignment alone.
        ui.messages.clear();
        tarnex->setProperty(c.property, c.value);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, QStringLiteral("%1 property error with value: %2").arg(c.property).arg(c.value));
        EXPECT_EQ(ui.messages[0].title, QStringLiteral("Property Tarnex.%1").arg(c.property));
        EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(tarnex->LastAddress(), 250);
        EXPECT_EQ(tarnex->FirstAddress(), 1);
    }
    ui.messages.clear();
    // 99 and 100 is as narrow as a range gets, since the two addresses may be neighbours but not
    // equal.
    tarnex->setProperty("LastAddress", 100);
    tarnex->setProperty("FirstAddress", 99);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(tarnex->property("LastAddress").toInt(), 100);
    EXPECT_EQ(tarnex->property("FirstAddress").toInt(), 99);
}

// Unlike the addresses, a refused port or RTS mode does not keep its old value: it is replaced by
// -1, and no message is shown.
TEST_F(TarnexTest, PortAndRtsModeOutsideTheirRangesReadBackMinusOne) {
    struct Case {
        const char *property;
        int value, readBack;
    } cases[] = {{"ComPort", 10, -1}, {"ComPort", 0, -1}, {"ComPort", 9, 9},
                 {"RTSmode", 3, -1},  {"RTSmode", -1, -1}, {"RTSmode", 0, 0}};
    for (const Case &c : cases) {
        // Set again before every case, so the false found below can only come from this
        // assignment. Refused and accepted values alike make the line not ready.
        shared().lineReady = true;
        tarnex->setProperty(c.property, c.value);
        EXPECT_EQ(tarnex->property(c.property).toInt(), c.readBack) << c.property << " " << c.value;
        EXPECT_FALSE(shared().lineReady);
    }
    EXPECT_TRUE(ui.messages.empty());
}

// On a line that is not ready a new speed is dropped without a message or a library call. On a
// ready line it is stored only once ChgSpeedV58 has accepted it.
TEST_F(TarnexTest, SpeedActsOnlyOnAReadyLine) {
    tarnex->setProperty("ComPort", 1);
    tarnex->setProperty("Speed", 2);
    EXPECT_EQ(tarnex->property("Speed").toInt(), 0);
    EXPECT_TRUE(simline::calls("ChgSpeedV58").empty());

    // Set by hand, because assigning ComPort above cleared it and no line set-up is run here.
    shared().lineReady = true;
    tarnex->setProperty("Speed", 2);
    EXPECT_EQ(tarnex->property("Speed").toInt(), 2);
    EXPECT_EQ(simline::calls("ChgSpeedV58"), std::vector<std::string>{"ChgSpeedV58(19200) = 0"});

    // Speed 4 never reaches the library, so the log still holds the one call made for speed 2. It
    // is also refused silently: the single message counted below belongs to speed 3.
    tarnex->setProperty("Speed", 4);
    EXPECT_EQ(simline::calls("ChgSpeedV58").size(), 1u);

    // The next ChgSpeedV58 returns -5. The message names the property value 3, not the baud rate
    // or the error code, and Speed keeps the last value that worked, 2.
    ostrelsim_fail_next("ChgSpeedV58", -5);
    tarnex->setProperty("Speed", 3);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("ChgSpeedV58() error with value: 3"));
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Property Tarnex.Speed"));
    EXPECT_EQ(tarnex->property("Speed").toInt(), 2);
}

TEST_F(TarnexTest, SavedProperties) {
    // Written in the published order, each key with its value.
    const platform::PropertyBag fresh = tarnex->WriteProperties();
    // A new control's values: the addresses are stored as short, the other three as int.
    EXPECT_EQ(fresh, (platform::PropertyBag{{"ComPort", 1},
                                            {"RTSmode", 2},
                                            {"Speed", 0},
                                            {"LastAddress", QVariant::fromValue<short>(250)},
                                            {"FirstAddress", QVariant::fromValue<short>(1)}}));

    // The console's designed bag loads silently.
    tarnex->setProperty("LastAddress", 100);
    // LastAddress was lowered to 100 just before, so finding 250 afterwards shows that the bag was
    // really applied.
    tarnex->ReadProperties({{"LastAddress", 250}, {"FirstAddress", 1}});
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(tarnex->LastAddress(), 250);

    // A FirstAddress alone meets the default LastAddress 50, read first.
    tarnex->ReadProperties({{"FirstAddress", 100}});
    // LastAddress is missing from the bag and becomes 50, so 100 is then too high for FirstAddress
    // and is refused, leaving 1. With the earlier 250 still in place it would have been accepted.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("FirstAddress property error with value: 100"));
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Property Tarnex.FirstAddress"));
    EXPECT_EQ(tarnex->LastAddress(), 50);
    EXPECT_EQ(tarnex->FirstAddress(), 1);

    // Port, RTS mode and speed are written but not read back.
    tarnex->setProperty("LastAddress", 200);
    tarnex->setProperty("FirstAddress", 20);
    tarnex->setProperty("ComPort", 3);
    const platform::PropertyBag saved = tarnex->WriteProperties();
    // Constructing a control resets the shared addresses and port, so 200 and 20 can only have
    // come back through the bag. The port reads 1 although the bag holds 3.
    delete tarnex;
    tarnex = new Tarnex(host.get());
    tarnex->ReadProperties(saved);
    EXPECT_EQ(tarnex->LastAddress(), 200);
    EXPECT_EQ(tarnex->FirstAddress(), 20);
    EXPECT_EQ(tarnex->ComPort(), 1);
}

// Addresses and port are shared between controls, so constructing a second one also changes what
// the first reads: its LastAddress goes from 100 back to 250. The state 4 recorded for terminal 5
// survives.
TEST_F(TarnexTest, ANewControlResetsTheSharedItemsButNotTheStatusTables) {
    tarnex->setProperty("ComPort", 3);
    tarnex->setProperty("LastAddress", 100);
    short five = 5, answered = 1;
    tarnex->UpdateTerminalFlag(five, answered);
    auto *second = new Tarnex(host.get());
    EXPECT_EQ(second->ComPort(), 1);
    EXPECT_EQ(tarnex->LastAddress(), 250);
    EXPECT_EQ(shared().tables.termState[5], 4);
    EXPECT_EQ(second->PollVersion(), QStringLiteral("1.1.0"));
    EXPECT_FALSE(second->Onoff());
    EXPECT_FALSE(second->inPolling());

    // ReadMessage returns 0 here and writes to neither argument; the odd starting values would
    // show it if it did.
    short source = 77;
    QString message = QStringLiteral("untouched");
    EXPECT_EQ(second->ReadMessage(source, message), 0);
    EXPECT_EQ(source, 77);
    EXPECT_EQ(message, QStringLiteral("untouched"));
}

// 999 stands for "no visible monitor" in both directions. It is returned before the window exists
// and again after it is hidden, so a host must not take it for a real size.
TEST_F(TarnexTest, MonitorSizeIs999WhileHidden) {
    EXPECT_EQ(tarnex->FormWidth(), 999);
    EXPECT_EQ(tarnex->FormHeight(), 999);
    EXPECT_EQ(monitor(), nullptr) << "asking the size makes no window";
    tarnex->ShowMonitor();
    EXPECT_EQ(tarnex->FormWidth(), monitor()->frameGeometry().width());
    EXPECT_EQ(tarnex->FormHeight(), monitor()->frameGeometry().height());
    EXPECT_NE(tarnex->FormWidth(), 999);
    short left = 40, top = 60;
    tarnex->MoveTo(left, top);
    EXPECT_EQ(monitor()->pos(), QPoint(40, 60));
    tarnex->HideMonitor();
    EXPECT_EQ(tarnex->FormWidth(), 999);
}

// Nine ticks of 12 give 108 polls, which is 50 + 1 + 50 + 1 + 6. Address 254 closes each sweep
// although it lies outside the range 1 to 50.
TEST_F(TarnexTest, SweepRunsTheRangeThen254AndBlinksOncePerSweep) {
    tarnex->StartPolling();
    ASSERT_EQ(tarnex->PollsPerTimerPeriod(), 12); // range 1 to 50 after loading the monitor
    EXPECT_TRUE(face<QCheckBox>("ckRunPolling")->isChecked());
    EXPECT_FALSE(face<QPushButton>("cmdOnePolling")->isEnabled());
    EXPECT_TRUE(tarnex->Onoff());
    const QWidget *shape = onMonitor<QWidget>("Shape1");
    std::vector<uint32_t> colours;
    for (int tick = 0; tick < 9; ++tick) {
        tarnex->Timer1Tick();
        colours.push_back(fillColour(shape));
    }
    // 108 polls: two sweeps and the start of a third.
    EXPECT_EQ(simline::polledAddresses(), range(1, 50) + std::vector<int>{254} + range(1, 50) +
                                              std::vector<int>{254} + range(1, 6));
    // The colour moves on when a sweep ends. Poll 51 falls in the fifth tick and poll 102 in the
    // ninth, so ticks 1 to 4 show orange, 5 to 8 grey and 9 silver.
    const uint32_t orange = 0xFFC080, grey = 0x808080, silver = 0xC0C0C0;
    EXPECT_EQ(colours, (std::vector<uint32_t>{orange, orange, orange, orange, grey, grey, grey, grey, silver}));

    // Stopping puts the blinking shape back to orange and shows the current address. That is the
    // next one due, 7, since the last poll went to 6.
    tarnex->StopPolling();
    EXPECT_EQ(fillColour(shape), orange);
    EXPECT_FALSE(face<QCheckBox>("ckRunPolling")->isChecked());
    EXPECT_TRUE(face<QPushButton>("cmdOnePolling")->isEnabled());
    EXPECT_FALSE(onMonitor<QLabel>("lblCurrentAddress")->isHidden());
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:7"));
}

TEST_F(TarnexTest, RangeOfTwoPollsNothing) {
    // Loading the monitor sets the range to 1 to 50, so it has to come before LastAddress is set
    // or the 2 would be overwritten.
    tarnex->LoadMonitor();
    tarnex->setProperty("LastAddress", 2);
    tarnex->StartPolling();
    EXPECT_EQ(tarnex->PollsPerTimerPeriod(), 0);
    for (int tick = 0; tick < 3; ++tick)
        tarnex->Timer1Tick();
    // With no polls in a timer period, a tick does not reach even 254, which otherwise ends a
    // sweep.
    EXPECT_TRUE(simline::polledAddresses().empty());
}

// PollThis is used for one poll and then falls back to 0. It also moves the sweep: after 1, 2, 3
// and the requested 9 comes 10, not 4.
TEST_F(TarnexTest, PollThisGoesOnceThenTheSweepContinuesAfterIt) {
    tarnex->StartPolling();
    for (int i = 0; i < 3; ++i)
        tarnex->OnePolling();
    tarnex->setProperty("PollThis", 9);
    tarnex->OnePolling();
    tarnex->OnePolling();
    EXPECT_EQ(simline::polledAddresses(), (std::vector<int>{1, 2, 3, 9, 10}));
    EXPECT_EQ(tarnex->PollThis, 0);
}

// While the box is checked the whole tick goes to one address, here 12 polls of 7. The label
// repeats the text as typed, including its leading space.
TEST_F(TarnexTest, FixAddressKeepsPollingOneAddress) {
    tarnex->StartPolling();
    face<QLineEdit>("txtPollThis")->setText(QStringLiteral(" 7"));
    face<QCheckBox>("ckFixedAddress")->setChecked(true);
    EXPECT_FALSE(tarnex->canIncrement);
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current: 7"));
    EXPECT_FALSE(onMonitor<QLabel>("lblCurrentAddress")->isHidden());
    tarnex->Timer1Tick();
    EXPECT_EQ(simline::polledAddresses(), std::vector<int>(12, 7));

    // Unchecking lets the address advance again but does not move it at once: the next poll still
    // goes to 7, and the one after it to 8.
    face<QCheckBox>("ckFixedAddress")->setChecked(false);
    EXPECT_TRUE(tarnex->canIncrement);
    ostrelsim_clear_log();
    tarnex->OnePolling();
    tarnex->OnePolling();
    EXPECT_EQ(simline::polledAddresses(), (std::vector<int>{7, 8}));
}

// 300 and -4 are no terminal addresses. Checking the box then fixes polling on the address where
// the sweep stands, 2, and not on the typed number.
TEST_F(TarnexTest, FixAddressIgnoresANumberNoTerminalHas) {
    tarnex->StartPolling();
    tarnex->OnePolling(); // the sweep now stands at 2
    for (const char *text : {"300", "-4"}) {
        face<QLineEdit>("txtPollThis")->setText(QLatin1String(text));
        face<QCheckBox>("ckFixedAddress")->setChecked(true);
        EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:2"));
        face<QCheckBox>("ckFixedAddress")->setChecked(false);
    }
    // The text is still -4 from the last pass of the loop, so this poll shows that the refused
    // number has no effect on the line either, not just on the label.
    face<QCheckBox>("ckFixedAddress")->setChecked(true);
    ostrelsim_clear_log();
    tarnex->OnePolling();
    EXPECT_EQ(simline::polledAddresses(), std::vector<int>{2});
}

// Text that reads as zero is replaced by " 1", and that covers "abc" and "0.4" as well as "0".
// Empty and blank text is left alone, so the field can be cleared while typing.
TEST_F(TarnexTest, PollThisTextIsNeverAZeroAddress) {
    auto *box = face<QLineEdit>("txtPollThis");
    EXPECT_EQ(box->text(), QStringLiteral(" 1"));
    struct Case {
        const char *typed, *shown;
    } cases[] = {{"", ""}, {"0", " 1"}, {"  ", "  "}, {"abc", " 1"}, {"12", "12"}, {"0.4", " 1"}};
    for (const Case &c : cases) {
        box->setText(QLatin1String(c.typed));
        EXPECT_EQ(box->text(), QLatin1String(c.shown)) << c.typed;
    }
}

// Until polling has been started once, a manual poll leaves the address where it is, so both
// clicks go to 1. After a start each manual poll moves on by one.
TEST_F(TarnexTest, PollButtonBeforeAnyStartNeverAdvances) {
    auto *poll = face<QPushButton>("cmdOnePolling");
    ASSERT_TRUE(poll->isEnabled());
    poll->click();
    poll->click();
    EXPECT_EQ(simline::polledAddresses(), (std::vector<int>{1, 1}));
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:1"));

    // Fixing an address works before any start too, and it accepts 254, which lies outside the
    // sweep range.
    face<QLineEdit>("txtPollThis")->setText(QStringLiteral("254"));
    face<QCheckBox>("ckFixedAddress")->setChecked(true);
    poll->click();
    EXPECT_EQ(simline::polledAddresses().back(), 254);
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:254"));
}

// Follows single poll results through the status table, the cell's text and colour, and the
// events. Only terminal 1 changes status with an event here; the garbled, the absent and the
// message-bearing terminal raise no StatusChanged.
TEST_F(TarnexTest, PollResultsMoveTheTableTheCellsAndTheEvents) {
    tarnex->LoadMonitor();
    QSignalSpy status(tarnex, &Tarnex::StatusChanged);
    QSignalSpy received(tarnex, &Tarnex::Received);
    // Goes through PollThis so that each poll hits the wanted address whatever the sweep is doing.
    auto pollOnce = [&](int address) {
        tarnex->PollThis = static_cast<int16_t>(address);
        tarnex->OnePolling();
    };
    // The first answer puts terminal 1 in state 4 with a yellow cell. The second settles it in
    // state 1 with a blue one. Those two steps are the two StatusChanged events counted at the
    // end.
    pollOnce(1);
    EXPECT_EQ(cell(1)->text(), QStringLiteral("01 "));
    EXPECT_EQ(textColour(cell(1)), 0xFFFF00u);
    pollOnce(1);
    EXPECT_EQ(textColour(cell(1)), 0x0000FFu);
    pollOnce(12); // garbled
    EXPECT_EQ(cell(12)->text(), QStringLiteral(">< "));
    EXPECT_EQ(textColour(cell(12)), 0xFF0000u);
    pollOnce(3); // nobody there
    EXPECT_EQ(shared().tables.termState[3], 0);
    // A poll that brings a message also sets state 4, but the host hears of it through Received,
    // not StatusChanged.
    pollOnce(5); // a message is waiting
    EXPECT_EQ(shared().tables.termState[5], 4);
    EXPECT_EQ(cell(5)->text(), QStringLiteral("05 "));

    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0], (QVariantList{short(1), short(4)}));
    EXPECT_EQ(status[1], (QVariantList{short(1), short(1)}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], (QVariantList{short(5), QStringLiteral("BADGE 00417 IN")}));
}

TEST_F(TarnexTest, AddressesOutsideTheTableAreIgnored) {
    tarnex->LoadMonitor();
    QSignalSpy status(tarnex, &Tarnex::StatusChanged);
    // A copy, not a reference, so that it still holds the old tables for the comparison below.
    const pollctl::StatusTables before = shared().tables;
    for (short address : {0, 255, -1, 300}) {
        short answered = 1;
        tarnex->UpdateTerminalFlag(address, answered);
    }
    EXPECT_EQ(status.size(), 0);
    EXPECT_EQ(shared().tables.termState, before.termState);
    EXPECT_EQ(shared().tables.termAlive, before.termAlive);

    // An impossible PollThis is used up without a poll: it returns to 0, so it cannot hold up the
    // polls after it.
    tarnex->PollThis = 300;
    tarnex->OnePolling();
    EXPECT_TRUE(simline::polledAddresses().empty());
    EXPECT_EQ(tarnex->PollThis, 0);
}

// Polls 7, 14 and 21 go to address 40. The count runs on across ticks, as poll 14 is the second of
// the second tick. The sweep loses nothing: 24 polls are 21 sweep addresses and 3 priority ones.
TEST_F(TarnexTest, PriorityAddressTakesEverySeventhAutomaticPoll) {
    tarnex->setProperty("IntensifAddress", 40);
    tarnex->StartPolling();
    ASSERT_EQ(tarnex->PollsPerTimerPeriod(), 12);
    tarnex->Timer1Tick();
    tarnex->Timer1Tick();
    EXPECT_EQ(simline::polledAddresses(), (std::vector<int>{1, 2, 3, 4, 5, 6, 40, 7, 8, 9, 10, 11, 12, 40, 13, 14,
                                                            15, 16, 17, 18, 40, 19, 20, 21}));
}

// Ten clicks go past the seventh poll, where an automatic sweep would have turned to 40. Manual
// polls skip that turn and run straight from 1 to 10.
TEST_F(TarnexTest, PollClicksGoWhereAskedWhateverThePriorityAddress) {
    tarnex->setProperty("IntensifAddress", 40);
    tarnex->StartPolling();
    tarnex->StopPolling();
    ostrelsim_clear_log();
    auto *poll = face<QPushButton>("cmdOnePolling");
    ASSERT_TRUE(poll->isEnabled());
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(poll, Qt::LeftButton);
    EXPECT_EQ(simline::polledAddresses(), range(1, 10));
}

// The source in Received is not checked against the table range: 0 and 255 are passed on
// unchanged, though neither can be polled. Terminal 5 holds three waiting messages, just enough
// for the three clicks.
TEST_F(TarnexTest, ReceivedCarriesTheSourceByteAsTheLibraryGaveIt) {
    QSignalSpy received(tarnex, &Tarnex::Received);
    // The box is checked before the address is typed, so this also relies on a typed address
    // taking effect while the box is already checked.
    face<QCheckBox>("ckFixedAddress")->setChecked(true);
    face<QLineEdit>("txtPollThis")->setText(QStringLiteral("5"));
    for (int source : {0, 255, 5}) {
        ostrelsim_set_message_source(5, source);
        QTest::mouseClick(face<QPushButton>("cmdOnePolling"), Qt::LeftButton);
    }
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0][0].value<short>(), 0);
    EXPECT_EQ(received[0][1].toString(), QStringLiteral("BADGE 00417 IN"));
    EXPECT_EQ(received[1][0].value<short>(), 255);
    EXPECT_EQ(received[2][0].value<short>(), 5);
}

// SendMessage polls the terminal first. A result of 2 means a message is waiting; it is then
// received and the host's text is not sent. The return value is 0 all the same, so 0 alone does
// not tell a host that its text went out.
TEST_F(TarnexTest, SendMessageToATerminalWithAWaitingMessageOnlyReceives) {
    QSignalSpy received(tarnex, &Tarnex::Received);
    short address = 5;
    QString message = QStringLiteral("HI");
    EXPECT_EQ(tarnex->SendMessage(address, message), 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], (QVariantList{short(5), QStringLiteral("BADGE 00417 IN")}));
    EXPECT_TRUE(simline::calls("SendMsg").empty());
    EXPECT_EQ(simline::calls("PollTerm"), std::vector<std::string>{"PollTerm(5) = 2"});
    EXPECT_EQ(shared().tables.termState[5], 4);
}

// With nothing waiting, the text goes out once and the result counts as an answer: terminal 2
// moves to state 4 with one event. A failure is returned as the library's own code and leaves the
// state at 0.
TEST_F(TarnexTest, SendMessageSendsAndFeedsTheResultToTheTable) {
    QSignalSpy status(tarnex, &Tarnex::StatusChanged);
    short two = 2, three = 3;
    QString message = QStringLiteral("DOOR OPEN");
    EXPECT_EQ(tarnex->SendMessage(two, message), 0);
    EXPECT_EQ(simline::calls("SendMsg"), std::vector<std::string>{"SendMsg(2, \"DOOR OPEN\") = 0"});
    EXPECT_EQ(message, QStringLiteral("DOOR OPEN"));
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0], (QVariantList{short(2), short(4)}));

    EXPECT_EQ(tarnex->SendMessage(three, message), -2); // nobody at 3
    EXPECT_EQ(shared().tables.termState[3], 0);
}

// Enabled and running are separate here: SendMessage leaves Timer1 enabled, but it only ticks once
// it has an interval. Starting polling sets 50 ms. After a stop, SendMessage sets the timer going
// again at 200 ms, although polling is off.
TEST_F(TarnexTest, SendMessageLeavesTheTimerEnabled) {
    auto *timer = face<QTimer>("Timer1");
    short two = 2;
    QString message = QStringLiteral("X");
    tarnex->SendMessage(two, message);
    EXPECT_TRUE(tarnex->timer1Enabled());
    EXPECT_FALSE(timer->isActive()); // no interval before the first start: it never fires

    tarnex->StartPolling();
    EXPECT_EQ(timer->interval(), 50);
    tarnex->StopPolling();
    EXPECT_FALSE(timer->isActive());
    tarnex->SendMessage(two, message);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
}

TEST_F(TarnexTest, TheTimerItselfDrivesPolling) {
    tarnex->StartPolling();
    // One tick makes a whole period's polls; a loaded machine may take a while to give it.
    for (int waited = 0; waited < 2000 && simline::polledAddresses().size() < 12u; waited += 20)
        QTest::qWait(20);
    tarnex->StopPolling();
    // At least 12, not exactly 12, because more ticks may pass between two looks at the log.
    EXPECT_GE(simline::polledAddresses().size(), 12u);
}

// Also run at a scale factor of 2 (see CMakeLists.txt), where the screen has half the room.
TEST_F(TarnexTest, MonitorOpensWhollyOnTheScreenAndClearOfTheHost) {
    const QRect room = host->screen()->availableGeometry();
    const QSize half = room.size() / 2;
    // QRect's bottomRight() is the last pixel inside, hence the added point of 1, 1 in the second
    // case. In a room 800 wide starting at 0 it is 799, and 799 - 400 + 1 gives 400, so a
    // half-width console covers 400 to 799.
    const struct {
        const char *what;
        QRect host;
        bool roomBeside;
    } cases[] = {
        {"console at the top left", QRect(room.topLeft(), half), true},
        {"console at the bottom right", QRect(room.bottomRight() - QPoint(half.width(), half.height()) + QPoint(1, 1), half),
         true},
        // Too little room for the least the window used to take: smaller and scrolling.
        {"console leaving a narrow strip on its right", QRect(room.topLeft(), QSize(room.width() - 150, room.height())),
         true},
        {"console over the whole screen", room, false},
    };
    host->show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host->setGeometry(c.host);
        // Hidden first, so that ShowMonitor has to choose a place for the new console position and
        // does not leave an open window where it was.
        tarnex->HideMonitor();
        tarnex->ShowMonitor();
        // The frame is measured, not the contents, because a title bar off the screen or under the
        // console would count as well.
        const QRect monitorFrame = monitor()->frameGeometry();
        EXPECT_TRUE(room.contains(monitorFrame)) << "wholly on the screen";
        if (c.roomBeside) {
            EXPECT_FALSE(monitorFrame.intersects(host->frameGeometry())) << "never under the console";
        }
        // The screen is smaller than the drawn grid: the window scrolls to every cell.
        auto *view = monitor()->findChild<QScrollArea *>(QStringLiteral("view"));
        ASSERT_NE(view, nullptr);
        const QWidget *board = view->widget();
        // A scroll bar's maximum is the part of the board out of view, so visible part and maximum
        // must add up to the whole: 300 visible of 900 needs a maximum of 600. Less would leave
        // cells out of reach.
        EXPECT_EQ(view->viewport()->width() + view->horizontalScrollBar()->maximum(), board->width());
        EXPECT_EQ(view->viewport()->height() + view->verticalScrollBar()->maximum(), board->height());
    }
}

// A window manager frames the console after it is shown and moves it by its frame: the
// monitor, placed before, is placed again where the console lands.
TEST_F(TarnexTest, MonitorOpenedBeforeTheHostLandsIsPlacedAgainWhereItLands) {
    const QRect room = host->screen()->availableGeometry();
    host->setGeometry(QRect(room.topLeft(), room.size() / 2));
    // Without a frame yet, as before the window manager frames it.
    host->setWindowFlag(Qt::FramelessWindowHint);
    host->show();
    // Without a frame, moving the host by its frame also puts its contents at that point, so the
    // move below surely covers the monitor's old place.
    ASSERT_EQ(host->frameGeometry(), host->geometry());
    tarnex->ShowMonitor();
    ASSERT_TRUE(monitor()->isVisible());
    // Lands lower and to the right, over the place the monitor took.
    host->move(monitor()->geometry().topLeft());
    QCoreApplication::processEvents(); // the move reaches the window as the system reports it
    // The host now sits on the spot where the monitor was, so the two can only be apart if the
    // monitor has moved in response.
    EXPECT_FALSE(monitor()->frameGeometry().intersects(host->frameGeometry())) << "never under the console";
    EXPECT_TRUE(room.contains(monitor()->frameGeometry()));
    // Once shown, a monitor the operator hid and showed again is placed anew as well.
    tarnex->HideMonitor();
    host->move(room.topLeft());
    tarnex->ShowMonitor();
    EXPECT_FALSE(monitor()->frameGeometry().intersects(host->frameGeometry()));
}

// RemoteStart is a toggle: the first call readies the line, opens the monitor and starts polling,
// and the second undoes the display and the polling. Each raises Polling with the new state.
TEST_F(TarnexTest, RemoteStartTwiceStartsThenStops) {
    QSignalSpy polling(tarnex, &Tarnex::Polling);
    host->show();
    tarnex->RemoteStart();
    ASSERT_EQ(polling.size(), 1);
    EXPECT_EQ(polling[0], QVariantList{true});
    ASSERT_TRUE(monitor() && monitor()->isVisible());
    EXPECT_TRUE(tarnex->inPolling());
    EXPECT_TRUE(tarnex->Onoff());
    EXPECT_TRUE(shared().lineReady);
    EXPECT_FALSE(monitor()->frameGeometry().intersects(host->frameGeometry())) << "never under the host";
    EXPECT_TRUE(host->screen()->availableGeometry().contains(monitor()->frameGeometry()));

    // One tick gives terminal 1 a state other than 0; without it, the cleared states checked after
    // the stop would prove nothing.
    tarnex->Timer1Tick();
    ASSERT_NE(shared().tables.termState[1], 0);
    const auto alive = shared().tables.termAlive;
    tarnex->RemoteStart();
    ASSERT_EQ(polling.size(), 2);
    EXPECT_EQ(polling[1], QVariantList{false});
    EXPECT_FALSE(monitor()->isVisible());
    EXPECT_FALSE(tarnex->inPolling());
    EXPECT_FALSE(tarnex->Onoff());
    // Stopping this way returns the states to their defaults but keeps termAlive as it was.
    EXPECT_EQ(shared().tables.termState, pollctl::StatusTables{}.termState);
    EXPECT_EQ(shared().tables.termAlive, alive);
}

// One failed library call during initialisation is enough to call off the start. The operator gets
// one message, the host gets no Polling event, and neither the check box nor the monitor suggests
// a running poll.
TEST_F(TarnexTest, RemoteStartOnALineThatIsNotInitialisedChangesNothing) {
    QSignalSpy polling(tarnex, &Tarnex::Polling);
    ostrelsim_fail_next("RetryNum", -3);
    tarnex->RemoteStart();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("Initialization Vel58 failed"));
    EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(polling.size(), 0);
    EXPECT_FALSE(tarnex->inPolling());
    EXPECT_FALSE(face<QCheckBox>("ckRunPolling")->isChecked());
    EXPECT_TRUE(!monitor() || !monitor()->isVisible());
}

TEST_F(TarnexTest, RemoteStopStopsAndHidesWithoutAnEvent) {
    QSignalSpy polling(tarnex, &Tarnex::Polling);
    tarnex->RemoteStart();
    tarnex->RemoteStop();
    // The one event is from RemoteStart. A host that calls RemoteStop gets no Polling event back,
    // unlike with a second RemoteStart.
    EXPECT_EQ(polling.size(), 1);
    EXPECT_FALSE(monitor()->isVisible());
    EXPECT_FALSE(tarnex->inPolling());
    EXPECT_FALSE(tarnex->Onoff());
    EXPECT_TRUE(face<QPushButton>("cmdOnePolling")->isEnabled());
}

// A click is only noted at first: the cell changes colour, the next tick raises AddressClick and
// moves the current address there, and the tick after that restores the cell. Until then further
// clicks are ignored.
TEST_F(TarnexTest, ClickedCellReachesTheHostOnTheNextTick) {
    tarnex->ShowMonitor();
    QSignalSpy clicks(tarnex, &Tarnex::AddressClick);
    // Qt keeps the alpha value in the top byte, so it is masked off to compare with a plain 24-bit
    // colour.
    const uint32_t windowColour = QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFFu;
    QTest::mouseClick(cell(7), Qt::LeftButton);
    EXPECT_EQ(fillColour(cell(7)), windowColour);
    QTest::mouseClick(cell(9), Qt::LeftButton); // one click at a time
    EXPECT_EQ(fillColour(cell(9)), 0x808080u);

    tarnex->Timer1Tick();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], QVariantList{short(7)});
    EXPECT_EQ(face<QLineEdit>("txtPollThis")->text(), QStringLiteral("7"));
    EXPECT_EQ(textColour(cell(7)), 0xFFFF00u);
    EXPECT_EQ(onMonitor<QLabel>("lblCurrentAddress")->text(), QStringLiteral("current:7"));
    EXPECT_EQ(shared().curAddress, 7);

    // Terminal 7's click has been reported but not yet cleared, so this one is dropped: the count
    // stays at 1 after the tick, and 9 has to be clicked again.
    QTest::mouseClick(cell(9), Qt::LeftButton); // still pending until the second tick
    tarnex->Timer1Tick();
    EXPECT_EQ(fillColour(cell(7)), 0x808080u);
    EXPECT_EQ(clicks.size(), 1);

    QTest::mouseClick(cell(9), Qt::LeftButton);
    tarnex->Timer1Tick();
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks[1], QVariantList{short(9)});
}

// Port and RTS mode are checked first, and a bad one gives -1 with a message. The port range is
// narrower than the property's: 5 is refused here, while ComPort takes 9. ResetV58 is called once
// in every case, refused arguments included.
TEST_F(TarnexTest, SetupVEL58ChecksItsArgumentsAndInitialisesTheStoredLine) {
    struct Case {
        short port, rts;
        const char *failFunction;
        int failCode;
        int result;
        std::vector<const char *> messages;
    } cases[] = {
        {5, 1, nullptr, 0, -1, {"InitV58() error: COM=5"}},
        {0, 1, nullptr, 0, -1, {"InitV58() error: COM=0"}},
        {2, 3, nullptr, 0, -1, {"InitV58() error: RTSmode=3"}},
        {2, 0, nullptr, 0, 0, {}},
        // A failed InitV58 leaves the line closed, so the speed fails too.
        {2, 0, "InitV58", -4, -1, {"InitV58() error:-4", "ChgSpeedV58() to 0 error:-1"}},
        {2, 0, "ChgSpeedV58", -2, -2, {"ChgSpeedV58() to 0 error:-2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.rts << " " << c.failCode);
        // A fresh line for each case empties the call log and reopens the line that a failed
        // InitV58 left closed.
        simline::openFreshLine();
        ui.messages.clear();
        if (c.failFunction)
            ostrelsim_fail_next(c.failFunction, c.failCode);
        short port = c.port, rts = c.rts, speed = 0;
        const QVariant result = tarnex->SetupVEL58(port, rts, speed);
        EXPECT_EQ(result.metaType(), QMetaType::fromType<short>());
        // When both steps fail, the result is that of the later one: InitV58 gives -4, the speed
        // change -1, and -1 is returned.
        EXPECT_EQ(result.toInt(), c.result);
        EXPECT_EQ(simline::calls("ResetV58").size(), 1u);
        ASSERT_EQ(ui.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(ui.messages[i].text, QLatin1String(c.messages[i]));
            EXPECT_EQ(ui.messages[i].title, QStringLiteral("ClassPoller:SetupVEL58"));
        }
    }
    // The stored port and RTS mode, and the stored speed as a baud rate, go to the line.
    simline::openFreshLine();
    // All three differ from the stored 1, 2 and 0, so the log shows which set was used. InitV58
    // gets 1 and 2, and stored speed 0 goes out as 57600; the passed speed 2 would have been
    // 19200.
    short port = 3, rts = 1, speed = 2;
    tarnex->SetupVEL58(port, rts, speed);
    EXPECT_EQ(simline::calls("InitV58"), std::vector<std::string>{"InitV58(1, 2, 254, 0) = 0"});
    EXPECT_EQ(simline::calls("ChgSpeedV58"), std::vector<std::string>{"ChgSpeedV58(57600) = 0"});
}

// Setting up the line ends a running poll and clears its check box, and polling is not resumed
// afterwards: the host has to start it again.
TEST_F(TarnexTest, SetupVEL58StopsPollingFirst) {
    tarnex->StartPolling();
    short port = 1, rts = 2, speed = 0;
    tarnex->SetupVEL58(port, rts, speed);
    EXPECT_FALSE(tarnex->inPolling());
    EXPECT_FALSE(face<QCheckBox>("ckRunPolling")->isChecked());
}

} // namespace
