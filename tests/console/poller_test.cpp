// The direct poller panel and the hosted polling control's events, worked as an operator.
#include "consolefixture.h"

#include "linklibs/binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using testsupport::ConsoleFixture;
using testsupport::occurrences;

namespace {

// The tests work two ways of reaching terminals: the panel's own buttons, and the hosted control
// that polls by itself. The control is driven through its properties and by raising its events.
// The call log shows what reached the library, the reply log what the operator sees.
class Poller : public ConsoleFixture {
protected:
    // Starts in VEL58New mode (the settings dialog that the mode button opens is closed unseen).
    void startVel58(const QStringList &arguments = {}) {
        // Mode and terminal number must be stored before start(). Messages, beeps and calls made
        // during the start are then dropped, so that the tests can expect empty logs.
        setSetting("CommPort", "OptMode", "1");
        setSetting("CommPort", "TermNumb", "1");
        ASSERT_TRUE(start(arguments));
        scripted->messages.clear();
        scripted->beeps = 0;
        clearLog();
    }
    void click(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    // Real key strokes are used so that the box handles each character as it would for an
    // operator. Backspace on the selected text empties the box even if the new text is empty.
    void typeInto(const char *name, const QString &text) {
        auto *box = find<QLineEdit>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    QString text(const char *name) { return find<QLabel>(name)->text(); }
    bool logHas(const std::string &call) { return callLog().find(call) != std::string::npos; }
    QWidget *tarnex() { return form->tarnex(); }
    // Raises an event of the hosted control, as the control itself raises it.
    template <typename... Args> void raise(const char *event, Args... args) {
        // The call fails if no signal or slot has this name with exactly these argument types. The
        // check catches a misspelt event, or an int given where a short is expected.
        ASSERT_TRUE(QMetaObject::invokeMethod(tarnex(), event, args...)) << event;
    }
    // The monitor is a window of its own and not a child of the main form, so it is looked for
    // among the application's windows. The result is null while there is none.
    QWidget *monitorWindow() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MonitorWindow"))
                return w;
        return nullptr;
    }
};

TEST_F(Poller, NewUserReachesTheLivePollingMonitorAndBack) {
    startVel58();
    ASSERT_FALSE(find<QWidget>("frmVEL58CDLL")->isHidden()) << "the panel shows in the VEL58 modes";
    click("cmdInit");
    ASSERT_EQ(text("lblInit"), "3F8");
    click("cmdInitV58");
    EXPECT_EQ(text("lblInitV58ret"), "0");
    EXPECT_TRUE(logHas("InitV58(1, 1, 254, 0) = 0"));

    click("chkMonitor");
    ASSERT_TRUE(find<QCheckBox>("chkMonitor")->isChecked());
    EXPECT_TRUE(scripted->messages.empty()) << scripted->messages.front().text.toStdString();
    EXPECT_TRUE(find<QWidget>("frmVEL58CDLL")->isHidden());
    EXPECT_TRUE(tarnex()->isVisible());
    EXPECT_TRUE(tarnex()->property("inPolling").toBool());
    EXPECT_FALSE(find<QWidget>("cmVel58")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmdSend")->isHidden());
    EXPECT_FALSE(find<QWidget>("cmdxFlash")->isEnabled());
    QWidget *monitor = monitorWindow();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());

    // The control's timer makes these polls; 1, 2, ... 5 in turn.
    for (int i = 0; i < 5; ++i)
        QMetaObject::invokeMethod(tarnex(), "OnePolling");
    auto cell = [&](int address) {
        return monitor->findChild<QLabel *>(QStringLiteral("lblTermStatus_%1").arg(address))->text();
    };
    EXPECT_EQ(cell(1), "01 ");
    EXPECT_EQ(cell(5), "05 ");
    EXPECT_EQ(cell(3), "__ ");
    EXPECT_EQ(replyLog(), QStringList{"005> BADGE 00417 IN"}) << "5 brought a message at its first answer";
    ostrelsim_queue_message(2, "PONG 2");
    tarnex()->setProperty("PollThis", short(2));
    QMetaObject::invokeMethod(tarnex(), "OnePolling");
    ASSERT_FALSE(replyLog().isEmpty());
    EXPECT_TRUE(replyLog().last().startsWith("002> PONG 2")) << replyLog().last().toStdString();

    click("chkMonitor");
    EXPECT_FALSE(find<QWidget>("frmVEL58CDLL")->isHidden());
    EXPECT_FALSE(tarnex()->isVisible());
    EXPECT_FALSE(tarnex()->property("inPolling").toBool());
    EXPECT_FALSE(find<QWidget>("cmdSend")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmVel58")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmdxFlash")->isEnabled());

    typeInto("txtAddrV58Term", "5");
    click("cmdPollTerm");
    EXPECT_EQ(text("lblPollTermret"), " 2");
    EXPECT_EQ(replyLog().last(), "BADGE 00932 OUT");
}

TEST_F(Poller, TickingBeforeInitCommShowsTheControlWithoutStartingIt) {
    startVel58();
    click("chkMonitor");
    EXPECT_TRUE(tarnex()->isVisible());
    EXPECT_FALSE(find<QWidget>("cmVel58")->isHidden());
    EXPECT_FALSE(tarnex()->property("Onoff").toBool());
    // RetryNum is called when the control is started, so its absence from the log shows that no
    // start was tried. The next test counts starts by the same call.
    EXPECT_FALSE(logHas("RetryNum")) << callLog();
    EXPECT_TRUE(scripted->messages.empty());
}

TEST_F(Poller, TheMonitorGoesWithTheMinimisedWindowAndComesBackWithItMaximised) {
    startVel58();
    click("cmdInit");
    click("cmdInitV58");
    click("chkMonitor");
    QWidget *monitor = monitorWindow();
    ASSERT_TRUE(monitor && monitor->isVisible());
    EXPECT_FALSE(monitor->frameGeometry().intersects(form->frameGeometry())) << "never under the console";

    form->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(monitor->isVisible());
    form->setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(monitor->isVisible()) << "back from the taskbar, also to a maximised window";
    EXPECT_TRUE(tarnex()->property("inPolling").toBool());
    form->showNormal();
    EXPECT_TRUE(monitor->isVisible()) << "un-maximising changes nothing";
    EXPECT_TRUE(tarnex()->property("inPolling").toBool());
}

TEST_F(Poller, SavedTickedBoxRunsTheHandlerOnceAtStartUp) {
    // A second run of the handler would call RemoteStart again, which switches polling off.
    setSetting("Tarnex", "OpenRun", "1");
    setSetting("Tarnex", "MonitorOnOff", "1");
    setSetting("CommPort", "OptMode", "1");
    ASSERT_EQ(linklibs::Vel58c::instance().InitV58(1, 1, 254, 0), 0);
    ASSERT_TRUE(start({"/DEFCOM"}));
    ASSERT_EQ(text("lblInit"), "3F8");
    EXPECT_TRUE(find<QCheckBox>("chkMonitor")->isChecked());
    EXPECT_TRUE(tarnex()->property("inPolling").toBool());
    EXPECT_TRUE(scripted->messages.empty());
    const std::string log = callLog();
    EXPECT_EQ(occurrences(log, "RetryNum("), 1u) << log;
}

TEST_F(Poller, AddressScrollBarWrapsBothWays) {
    startVel58();
    auto *address = find<QLineEdit>("txtAddrV58Term");
    auto *scroll = find<QScrollBar>("vscV58addr");
    ASSERT_EQ(address->text(), "1");
    // The bar runs against the address: their sum is 255. A step down adds one to the bar and
    // lowers the address, and below 1 it goes on at 254. The four steps give 254, 253, 254 and 1,
    // which leaves the bar at 254.
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd); // down arrow at address 1
    EXPECT_EQ(address->text(), "254");
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(address->text(), "253");
    scroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
    scroll->triggerAction(QAbstractSlider::SliderSingleStepSub); // up arrow at address 254
    EXPECT_EQ(address->text(), "1");
    EXPECT_EQ(scroll->value(), 254);
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "1") << "the main address box is not touched";
}

TEST_F(Poller, PollTermLogsByTheBufferAlone) {
    // The world is loaded before the start. Terminal 1 has no message, while 5 and 45 have one
    // each, and the order of the cases below depends on that.
    ASSERT_EQ(ostrelsim_load_world_text("terminal 1\nterminal 5\nmessage OK\nterminal 45\nmessage --seen\n"), 0);
    startVel58();
    click("cmdInitV58");
    struct Case {
        const char *address;
        const char *forced; // a code PollTerm answers without touching the buffer
        const char *label;
        const char *logged; // nullptr: nothing logged
    } cases[] = {
        {"5", nullptr, " 2", "OK"},            // the source byte is not shown
        {"5", nullptr, " 1", nullptr},         // answered, buffer untouched
        {"3", nullptr, " 0", nullptr},         // nobody there
        {"1", "2", " 2", nullptr},             // the code plays no part
        {"45", nullptr, " 2", nullptr},        // "-" and "--seen": begins with "---"
        {"300", nullptr, "-1", nullptr},
    };
    // The cases share one world and must keep their order: the first poll of 5 takes its only
    // message and gives 2, so the second finds none and gives 1.
    for (const Case &c : cases) {
        // The forced code holds for the next PollTerm, so it is set right before the click. It
        // answers 2 as for a message, yet nothing is logged, because no text has come into the
        // buffer.
        if (c.forced)
            ostrelsim_fail_next("PollTerm", QByteArray(c.forced).toInt());
        // Only lines added after this point are compared, so a case that logs must add exactly one
        // line and the others none. For 45 the address itself is the first byte, and character 45
        // is a minus sign: with "--seen" that makes "---seen", a text that isn't logged.
        const qsizetype before = replyLog().size();
        typeInto("txtAddrV58Term", c.address);
        click("cmdPollTerm");
        EXPECT_EQ(text("lblPollTermret"), c.label) << c.address;
        if (c.logged)
            EXPECT_EQ(replyLog().mid(before), QStringList{c.logged}) << c.address;
        else
            EXPECT_EQ(replyLog().size(), before) << c.address;
    }
}

TEST_F(Poller, SendMsgSendsTheCommandBoxTextAndReplacesPollTermsCode) {
    startVel58();
    click("cmdInitV58");
    typeInto("txtAddrV58Term", "5");
    // This poll puts " 2" in the result label, so that the codes of SendMsg, which go into the
    // same label, can be told from it.
    click("cmdPollTerm");
    ASSERT_EQ(text("lblPollTermret"), " 2");
    const qsizetype logged = replyLog().size();
    find<QComboBox>("cmbSend")->setEditText("DOOR OPEN");
    typeInto("txtAddrV58Term", "3");
    click("cmdSendMsg");
    // Nobody is at address 3, so sending gives -2. Terminal 2 takes the message and gives 0.
    EXPECT_EQ(text("lblPollTermret"), "-2");
    typeInto("txtAddrV58Term", "2");
    click("cmdSendMsg");
    EXPECT_EQ(text("lblPollTermret"), " 0");
    EXPECT_TRUE(logHas("SendMsg(2, \"DOOR OPEN\") = 0"));
    EXPECT_EQ(replyLog().size(), logged) << "nothing is logged";
    EXPECT_EQ(find<QComboBox>("cmbSend")->count(), 0) << "the history is not touched";

    // Address and text are unchanged since the last successful send, so the -1 below comes from
    // the reset alone.
    click("cmdResetV58");
    EXPECT_EQ(text("lblResetV58ret"), "0");
    click("cmdSendMsg");
    EXPECT_EQ(text("lblPollTermret"), "-1") << "the line is closed";
}

TEST_F(Poller, NumbersThatDoNotFitAreRefusedWithoutACall) {
    startVel58();
    // Each pass spoils one box and then gives it a good value again, so that each refusal is
    // caused by a single box. The comparison goes through std::string because two char pointers
    // would be compared by address.
    for (const char *box : {"txtPort", "txtRTS", "txtMax"}) {
        typeInto(box, "99999999999");
        click("cmdInitV58");
        typeInto(box, box == std::string("txtMax") ? "254" : "1");
    }
    typeInto("txtAddrV58Term", "-3000000000");
    click("cmdPollTerm");
    click("cmdSendMsg");
    EXPECT_EQ(callLog(), "");
    // Three refusals come from InitV58, one for each box, then one from PollTerm and one from
    // SendMsg: 3 + 2 = 5. The last of them is therefore number 4, counted from zero.
    ASSERT_EQ(scripted->messages.size(), 5u);
    EXPECT_EQ(scripted->messages[0].text,
              "COM Port \"99999999999\" is not a number from -2147483648 to 2147483647: nothing was sent.");
    EXPECT_EQ(scripted->messages[0].title, "InitV58");
    EXPECT_EQ(scripted->messages[4].title, "SendMsg");
    EXPECT_EQ(text("lblInitV58ret"), "");

    // A text without a number reads 0, as the number rule says: that one is sent.
    typeInto("txtAddrV58Term", "x");
    click("cmdPollTerm");
    // The panel lets 0 pass, and it is the library that refuses it. Only numbers that don't fit
    // are stopped before the call.
    EXPECT_TRUE(logHas("PollTerm(0) = -1"));
}

TEST_F(Poller, ControlEventsFollowTheAnsweredTable) {
    startVel58();
    click("chkMonitor"); // monitor mode, not polling: the control was never started
    raise("Polling", Q_ARG(bool, true));
    EXPECT_FALSE(find<QWidget>("cmVel58")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmdSend")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmdPostCommand")->isHidden());

    // A message before any status change is an answer too: logged, and its sender marked.
    raise("Received", Q_ARG(short, 5), Q_ARG(QString, QStringLiteral("EARLY")));
    raise("Received", Q_ARG(short, 5), Q_ARG(QString, QStringLiteral("DOOR 2 OPEN")));
    EXPECT_EQ(replyLog(), (QStringList{"005> EARLY", "005> DOOR 2 OPEN"}));
    EXPECT_EQ(form->termAnswered()[5], 1);
    EXPECT_EQ(callLog(), "") << "in message mode the line is only logged";

    raise("StatusChanged", Q_ARG(short, 7), Q_ARG(short, 4));
    raise("StatusChanged", Q_ARG(short, 7), Q_ARG(short, 0));
    EXPECT_EQ(form->termAnswered()[7], 1) << "no code clears a mark";
    raise("StatusChanged", Q_ARG(short, 9), Q_ARG(short, 0));
    EXPECT_EQ(form->termAnswered()[9], 0);
    const QStringList logged = replyLog();
    const auto answered = form->termAnswered();
    raise("StatusChanged", Q_ARG(short, 300), Q_ARG(short, 1)); // outside the table: ignored
    raise("Received", Q_ARG(short, -1), Q_ARG(QString, QStringLiteral("X")));
    EXPECT_EQ(replyLog(), logged) << "a message from no address is not logged";
    EXPECT_EQ(form->termAnswered(), answered) << "an address outside the table marks nothing";

    find<QLineEdit>("txtSetTerm")->setText("2");
    find<QLabel>("lblSetTerm")->setText("x");
    raise("AddressClick", Q_ARG(short, 3));
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "2");
    EXPECT_EQ(text("lblSetTerm"), "x");
    raise("AddressClick", Q_ARG(short, 7));
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "7");
    EXPECT_EQ(text("lblSetTerm"), "-1") << "ChgTerminal needs an open channel";
    EXPECT_TRUE(logHas("ChgTerminal(7) = -1"));

    raise("Polling", Q_ARG(bool, false));
    EXPECT_TRUE(find<QWidget>("cmVel58")->isHidden());
    EXPECT_FALSE(find<QWidget>("cmdSend")->isHidden());
    EXPECT_TRUE(find<QWidget>("cmdGetMsgEx")->isHidden()) << "Polling leaves GetMsgEx alone";
    // A message that comes while not in message mode is logged, never sent back out as a command.
    clearLog();
    raise("Received", Q_ARG(short, 5), Q_ARG(QString, QStringLiteral("BADGE 1")));
    EXPECT_EQ(replyLog().last(), "005> BADGE 1");
    EXPECT_EQ(callLog(), "");
}

// The control reports no status change for a terminal whose first polls all bring messages.
TEST_F(Poller, EveryMessageOfATerminalNotYetMarkedReachesTheReplyLog) {
    startVel58();
    click("cmdInit");
    click("cmdInitV58");
    click("chkMonitor");
    ASSERT_TRUE(tarnex()->property("inPolling").toBool());
    for (int i = 0; i < 4; ++i) {
        tarnex()->setProperty("PollThis", short(5));
        QMetaObject::invokeMethod(tarnex(), "OnePolling");
    }
    EXPECT_EQ(replyLog(), (QStringList{"005> BADGE 00417 IN", "005> BADGE 00932 OUT", "005> DOOR 2 OPEN"}));
    EXPECT_EQ(form->termAnswered()[5], 1);
}

TEST_F(Poller, SendMessageButtonRefusesAnAddressThatIsNoNumber) {
    startVel58();
    click("chkMonitor");
    // An empty address is refused here, whereas the panel's own address box reads a text without a
    // number as 0.
    auto *address = find<QLineEdit>("txtSetTerm");
    address->setFocus();
    address->selectAll();
    QTest::keyClick(address, Qt::Key_Backspace);
    find<QComboBox>("cmbSend")->setEditText("HELLO");
    click("cmVel58");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "The terminal address \"\" is not a number: nothing was sent.");
    EXPECT_EQ(callLog(), "");

    // The box is empty and still takes keys, so this single key makes the address exactly 2.
    QTest::keyClicks(address, "2");
    click("cmVel58");
    EXPECT_TRUE(logHas("SendMsg(2, \"HELLO\") = -1")) << callLog(); // the line is not initialised
    EXPECT_EQ(text("lblSend"), "-1");
    // The command goes into the history although sending failed with -1, so the operator can pick
    // it again. The panel's cmdSendMsg leaves the history alone.
    EXPECT_EQ(find<QComboBox>("cmbSend")->itemText(0), "HELLO");
}

TEST_F(Poller, HelpLineTexts) {
    startVel58();
    const struct {
        const char *control;
        const char *help;
    } cases[] = {
        {"cmdInitV58", "INITV58 function:   must be called before executing PollTerm() and SendMsg()."},
        {"cmdPollTerm", "POLLTERM function:   to check if a terminal is present and receive messages."},
        {"cmdSendMsg", "SENDMSG function:   to send a message to a terminal."},
        {"cmdResetV58", "RESETV58 function:   must me used before exiting program or before calling InitCOMM() or "
                        "InitV58() again."},
        {"lblInitV58ret",
         "INITV58RET return function value: > 0 all ok, 0 com port nonexistent else negative error number"},
        {"lblPollTermret", "POLLTERM return function value: <= 0 error."},
        {"lblResetV58ret", " RESETV58 return function value: 0 all Ok, < 0 error."},
        {"txtPort", "COM PORT number "},
    };
    for (const auto &c : cases) {
        QWidget *w = find<QWidget>(c.control);
        // The event is built by hand and sent straight to the widget, so the test doesn't depend
        // on where the real pointer is. sendEvent returns only after it has been handled, so the
        // help line can be read at once. The texts must match letter for letter, double spaces
        // included.
        QEnterEvent enter(w->rect().center(), w->mapToGlobal(w->rect().center()), w->mapToGlobal(w->rect().center()));
        QApplication::sendEvent(w, &enter);
        EXPECT_EQ(text("lblHelp"), c.help) << c.control;
    }
}

} // namespace
