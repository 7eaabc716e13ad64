// The command console driven as an operator: address box, commands and replies, history,
// keys of the command box, character insert and the automatic modes.
#include "consolefixture.h"

#include "variables/variables.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using testsupport::ConsoleFixture;

namespace {

// Fixture for the console tests. Its helpers work the form from outside: they press buttons and
// send key events to the command box, while results are read back from labels, the box's items and
// the simulator's call log. The usual path is startInMode, the channel button, SetTerminal, then
// typeAndEnter. Helpers that use ASSERT macros must return void, because a failed one leaves by a
// plain return.
class Commands : public ConsoleFixture {
protected:
    // The settings are written before start() builds the form, so that the form comes up in the
    // wanted mode with the wanted address.
    void startInMode(int mode, const QString &address = QStringLiteral("1")) {
        setSetting("CommPort", "OptMode", QString::number(mode));
        setSetting("CommPort", "TermNumb", address);
        ASSERT_TRUE(start());
        // Drops whatever start-up may have beeped for, so that tests can compare the counter with
        // exact numbers.
        scripted->beeps = 0;
    }
    // Starts in the mode and opens the channel to the terminal at the address.
    void openChannel(int mode, const QString &address = QStringLiteral("1")) {
        startInMode(mode, address);
        // The channel is opened first and the terminal chosen second; each result label is checked
        // before the next step relies on it.
        find<QPushButton>("cmdInit")->click();
        ASSERT_NE(text("lblInit"), "-1");
        find<QPushButton>("cmdSetTerm")->click();
        ASSERT_EQ(text("lblSetTerm"), "0");
        // The calls made while opening leave the log here, so a later logHas or callLog speaks for
        // the test's own commands.
        clearLog();
    }
    QComboBox *box() { return find<QComboBox>("cmbSend"); }
    void type(const QString &command) {
        // Empties the text alone. QComboBox::clear() would remove the items as well, and the items
        // are the history that the tests examine.
        box()->lineEdit()->clear();
        QTest::keyClicks(box(), command);
    }
    void typeAndEnter(const QString &command) {
        type(command);
        QTest::keyClick(box(), Qt::Key_Return);
    }
    // Reads the drop-down's items from index 0 on. The form puts the newest command at the top, so
    // the returned list runs from newest to oldest.
    QStringList history() {
        QStringList items;
        for (int i = 0; i < box()->count(); ++i)
            items << box()->itemText(i);
        return items;
    }
    // Searches for a substring, so part of a log line is enough. A closing quote in the pattern
    // matters: without it, a search for DIR would also match DIR A:.
    bool logHas(const std::string &line) { return callLog().find(line) != std::string::npos; }
};

// ---- address box ---------------------------------------------------------------------------

TEST_F(Commands, AddressRulesPerMode) {
    // Here put is the text set, shows the text left after correction, and scroll the bar's value,
    // 255 minus the address: 7 gives 248 and 254 gives 1. The lower limit is 1 in modes 1 and 3
    // but 0 in modes 4 and 6, where 0 therefore passes without a beep. A number outside the limits
    // is pulled to the nearer one with a beep, so -3 becomes 1 in mode 1 and 0 in mode 4.
    struct Case {
        int mode;
        const char *put;
        const char *shows;
        int scroll;
        bool beep;
    } cases[] = {
        {1, "0", "1", 254, true},  {1, "255", "254", 1, true}, {1, "-3", "1", 254, true},
        {1, "7", "7", 248, false}, {3, "0", "1", 254, true},   {3, "255", "254", 1, true},
        {4, "0", "0", 255, false}, {4, "255", "254", 1, true}, {4, "-3", "0", 255, true},
        {6, "0", "0", 255, false}, {6, "-3", "0", 255, true},  {6, "254", "254", 1, false},
    };
    for (const Case &c : cases) {
        startInMode(c.mode);
        auto *address = find<QLineEdit>("txtSetTerm");
        // An empty text must not be corrected to the lower limit, or the operator could not clear
        // the box before typing a new address.
        address->clear();
        EXPECT_EQ(scripted->beeps, 0) << "an empty box is left alone";
        // setText goes past the keyboard filter, which would swallow the minus sign, so -3 reaches
        // the range correction itself.
        address->setText(QString::fromLatin1(c.put));
        EXPECT_EQ(address->text(), c.shows) << c.mode << " " << c.put;
        EXPECT_EQ(find<QScrollBar>("vscAddress")->value(), c.scroll) << c.mode << " " << c.put;
        EXPECT_EQ(scripted->beeps > 0, c.beep) << c.mode << " " << c.put;
        // Destroys this form before the next round. start() assigns a newly made form, and without
        // the reset the old one would still be alive while the new one is constructed.
        form.reset();
    }
}

// The keyboard filter works on single keys and drops anything but digits, while editing keys still
// get through. It is separate from the range correction, so a swallowed key gives no beep.
TEST_F(Commands, AddressBoxTakesOnlyDigitsFromTheKeyboard) {
    startInMode(4);
    auto *address = find<QLineEdit>("txtSetTerm");
    address->clear();
    QTest::keyClicks(address, "-3");
    EXPECT_EQ(address->text(), "3") << "the minus sign is swallowed";
    QTest::keyClicks(address, "a1");
    EXPECT_EQ(address->text(), "31");
    // Two Backspaces empty the box, which held 31, so the 0 typed next stands alone and is judged
    // as an address of its own.
    QTest::keyClick(address, Qt::Key_Backspace);
    QTest::keyClick(address, Qt::Key_Backspace);
    QTest::keyClick(address, Qt::Key_0);
    EXPECT_EQ(address->text(), "0") << "mode 4 keeps address 0";
    EXPECT_EQ(scripted->beeps, 0);
    // The text is not rewritten to its plain number while it is in range: 012 stays as typed, and
    // only its value 12 reaches the scroll bar, as 243.
    QTest::keyClicks(address, "12");
    EXPECT_EQ(address->text(), "012");
    EXPECT_EQ(find<QScrollBar>("vscAddress")->value(), 255 - 12) << "a leading zero reads as 12";

    // The record length box filters in the same way: from 1x2.5 the letter and the point are
    // dropped, and 125 remains.
    auto *recordLength = find<QLineEdit>("txtRecLen");
    recordLength->clear();
    QTest::keyClicks(recordLength, "1x2.5");
    EXPECT_EQ(recordLength->text(), "125");
}

TEST_F(Commands, AddressScrollBarWrapsAtBothEnds) {
    // The bar runs against the address, so adding a step to the bar lowers the address by one.
    // From 254 the bar stands at 1; a step down would mean address 255, and the address wraps to
    // the mode's lowest, 1 or 0. From 1 in mode 1 a step up would mean address 0, which that mode
    // lacks, so it wraps to 254. In mode 4 the same step is an ordinary move to 0.
    struct Case {
        int mode;
        const char *from;
        QAbstractSlider::SliderAction step;
        const char *to;
    } cases[] = {
        {1, "254", QAbstractSlider::SliderSingleStepSub, "1"},
        {1, "1", QAbstractSlider::SliderSingleStepAdd, "254"},
        {1, "2", QAbstractSlider::SliderSingleStepAdd, "1"},
        {4, "254", QAbstractSlider::SliderSingleStepSub, "0"},
        {4, "1", QAbstractSlider::SliderSingleStepAdd, "0"},
        {4, "0", QAbstractSlider::SliderSingleStepAdd, "254"},
        {6, "254", QAbstractSlider::SliderSingleStepSub, "0"},
        {6, "0", QAbstractSlider::SliderSingleStepAdd, "254"},
        {3, "254", QAbstractSlider::SliderSingleStepSub, "1"},
        {3, "1", QAbstractSlider::SliderSingleStepAdd, "254"},
    };
    for (const Case &c : cases) {
        startInMode(c.mode);
        auto *address = find<QLineEdit>("txtSetTerm");
        auto *scroll = find<QScrollBar>("vscAddress");
        // Setting the text moves the bar along with it, so the step below starts from the value
        // that belongs to this address.
        address->setText(QString::fromLatin1(c.from));
        scroll->triggerAction(c.step);
        EXPECT_EQ(address->text(), c.to) << c.mode << " from " << c.from;
        // After a wrap the bar must have been moved as well. If only the text were changed, the
        // next step would start from the wrong place.
        EXPECT_EQ(scroll->value(), 255 - address->text().toInt()) << c.mode << " from " << c.from;
        form.reset();
    }
}

// In mode 3 the address has no effect, so both controls for it are disabled and the box takes a
// grey style.
TEST_F(Commands, DirectModeGreysTheAddress) {
    startInMode(3);
    EXPECT_FALSE(find<QLineEdit>("txtSetTerm")->isEnabled());
    EXPECT_FALSE(find<QScrollBar>("vscAddress")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("txtSetTerm")->styleSheet().contains("#C0C0C0"));
}

// ---- SetTerminal, ChgTerminal --------------------------------------------------------------

TEST_F(Commands, SetTerminalAndChgTerminal) {
    // Mode 4 with address 5. The call log is emptied after the channel opens, so the SetTerminal
    // line found below comes from the button press.
    startInMode(4, "5");
    find<QPushButton>("cmdInit")->click();
    clearLog();
    find<QPushButton>("cmdSetTerm")->click();
    EXPECT_TRUE(logHas("SetTerminal(5) = 0"));
    EXPECT_EQ(text("lblSetTerm"), "0");
    // The pattern allows .05 or 1.25 but not 0.05: the part before the point is either missing or
    // starts with a digit from 1 to 9.
    EXPECT_TRUE(QRegularExpression("^([1-9][0-9]*)?\\.[0-9]{0,2}$").match(text("lblElapsed")).hasMatch())
        << text("lblElapsed").toStdString() << ": no leading zero";
    EXPECT_FALSE(find<QCheckBox>("chkAutoCom")->isHidden()) << "mode 4 offers AutoGetResp";
    EXPECT_TRUE(find<QCheckBox>("chkMonitor")->isHidden());

    find<QLineEdit>("txtSetTerm")->setText("9");
    // A marker text in the time label. If ChgTerminal wrote a time, even a zero one, the marker
    // would be gone.
    find<QLabel>("lblElapsed")->setText("x");
    find<QPushButton>("cmdChgTerminal")->click();
    EXPECT_TRUE(logHas("ChgTerminal(9) = -1"));
    EXPECT_EQ(text("lblSetTerm"), "-1");
    EXPECT_EQ(text("lblElapsed"), "x") << "ChgTerminal is not timed";

    // With no address, both buttons must stop before the library call. One beep from each makes
    // two, which also shows that nothing earlier in the test beeped.
    find<QLineEdit>("txtSetTerm")->clear();
    clearLog();
    find<QPushButton>("cmdSetTerm")->click();
    find<QPushButton>("cmdChgTerminal")->click();
    EXPECT_EQ(scripted->beeps, 2);
    EXPECT_EQ(callLog(), "") << "an empty address calls nothing";
}

// The saved address 7 is not used in mode 3; the call goes out with 0, whatever the disabled box
// holds.
TEST_F(Commands, DirectModeSelectsAddressZero) {
    startInMode(3, "7");
    find<QPushButton>("cmdInit")->click();
    clearLog();
    find<QPushButton>("cmdSetTerm")->click();
    EXPECT_TRUE(logHas("SetTerminal(0) = 0"));
}

// The counterpart of the mode 4 check above: after SetTerminal in mode 1 the monitor box is
// offered and the AutoGetResp box stays hidden.
TEST_F(Commands, VelModesShowTheMonitorBoxAfterSetTerminal) {
    startInMode(1, "2");
    find<QPushButton>("cmdInit")->click();
    find<QPushButton>("cmdSetTerm")->click();
    EXPECT_TRUE(find<QCheckBox>("chkAutoCom")->isHidden());
    EXPECT_FALSE(find<QCheckBox>("chkMonitor")->isHidden());
}

// ---- commands and the reply log ------------------------------------------------------------

TEST_F(Commands, SendCommandLogsTheRenderedReply) {
    openChannel(3);
    typeAndEnter("MEM 0100");
    EXPECT_TRUE(logHas("SendCommand(\"MEM 0100\") = 0"));
    EXPECT_EQ(text("lblSend"), "0");
    // Unlike the time after SetTerminal, this one is padded in front of the point: 00.05 matches,
    // while 0.05 and .05 do not.
    EXPECT_TRUE(QRegularExpression("^[0-9]{2}\\.[0-9]{0,2}$").match(text("lblElapsed")).hasMatch())
        << text("lblElapsed").toStdString() << ": at least two digits";
    ASSERT_EQ(replyLog().size(), 1);
    // The form adds a text column to a memory reply. The 32 hex digits are 16 bytes: 48 45 4C 4C
    // 4F give HELLO, then 0A and nine 00 bytes give ten dots. The final 7F is not replaced by a
    // dot but kept as its own character.
    EXPECT_EQ(replyLog().last(),
              QString::fromLatin1("MEM 0100 48454C4C4F0A0000000000000000007F    HELLO..........\x7F"));
    EXPECT_EQ(box()->currentText(), "MEM 0100") << "the command stays in the box";
    EXPECT_EQ(history(), QStringList{"MEM 0100"});
}

// On failure the form fetches the error by itself: it puts the code and the reason in the GetError
// labels and logs the call, its result and the reason on one line in place of a reply.
TEST_F(Commands, FailedSendLogsTheCallWithItsReasonAndGetErrorTellsWhy) {
    openChannel(3);
    typeAndEnter("BOGUS");
    EXPECT_EQ(text("lblSend"), "-1");
    EXPECT_EQ(replyLog(), QStringList{"SendCommand(BOGUS) -1: Command not recognised"});
    EXPECT_EQ(text("lblGetError"), "8") << "the reason is there without pressing GetError";
    EXPECT_EQ(text("lblGetErrorMsg"), "Command not recognised");
    EXPECT_TRUE(history().isEmpty()) << "a failed command is not kept";

    // Overwrites the message that the failed send left behind. Otherwise the check below would
    // pass even if the button did nothing.
    find<QLabel>("lblGetErrorMsg")->setText("stale");
    find<QPushButton>("cmdGetError")->click();
    EXPECT_EQ(text("lblGetError"), "8");
    EXPECT_FALSE(text("lblGetErrorMsg").isEmpty());
    EXPECT_NE(text("lblGetErrorMsg"), "stale");

    // Makes the next GetError call fail, so that the label shows -1 and the earlier message does
    // not stay beside it as if it still applied.
    ostrelsim_fail_next("GetError", -1);
    find<QPushButton>("cmdGetError")->click();
    EXPECT_EQ(text("lblGetError"), "-1");
    EXPECT_EQ(text("lblGetErrorMsg"), "") << "a failed GetError clears the message";
}

TEST_F(Commands, ReplyLogKeepsTheLastHundredLinesWithTheLastSelected) {
    ASSERT_TRUE(start());
    for (int i = 1; i <= 101; ++i)
        form->AddToList(QStringLiteral("line %1").arg(i));
    auto *log = find<QListWidget>("lstReply");
    ASSERT_EQ(log->count(), 100);
    EXPECT_EQ(log->item(0)->text(), "line 2") << "the 101st line removes the first";
    EXPECT_EQ(log->item(99)->text(), "line 101");
    EXPECT_EQ(log->currentRow(), 99);
    EXPECT_TRUE(log->item(99)->isSelected());
    // The selection must move with the newest line and not pile up, or each added line would leave
    // another one marked.
    EXPECT_EQ(log->selectedItems().size(), 1);
    // Lets pending layout and scrolling work run before the row's rectangle is compared with the
    // visible area.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->viewport()->rect().contains(log->visualItemRect(log->item(99))))
        << "the last line is scrolled into view";
}

// A reply counts as a state change when it has an exclamation mark as its first character, or as
// its sixth when a prefix such as "005> " takes the first five.
TEST_F(Commands, StateChangeReplyClearsTheDriveButtons) {
    openChannel(3);
    auto *driveB = find<QRadioButton>("optDrive_1");
    driveB->setChecked(true);
    typeAndEnter("DIR");
    EXPECT_TRUE(driveB->isChecked()) << "an ordinary reply leaves them";
    typeAndEnter("ONLINE");
    EXPECT_EQ(replyLog().last(), "!ONLINE");
    // All three buttons must end up unchecked. In an exclusive group Qt does not let
    // setChecked(false) clear the checked button, so a change to the clearing code needs this
    // check.
    for (const char *name : {"optDrive_0", "optDrive_1", "optDrive_2"})
        EXPECT_FALSE(find<QRadioButton>(name)->isChecked()) << name;
    driveB->setChecked(true);
    form->AddToList("005> !BOOT");
    EXPECT_FALSE(driveB->isChecked()) << "the sixth character counts too";
}

// Posting and fetching are two steps: PostCommand sends the command and enters it in the history
// but logs no reply, and GetResponse then brings the reply. GetMsgEx reads messages that answer no
// command.
TEST_F(Commands, PostCommandThenGetResponseAndGetMsgEx) {
    openChannel(4, "5");
    type("DIR");
    find<QPushButton>("cmdPostCommand")->click();
    EXPECT_TRUE(logHas("PostCommand(\"DIR\") = 0"));
    EXPECT_EQ(text("lblSend"), "0");
    EXPECT_EQ(history(), QStringList{"DIR"});
    EXPECT_TRUE(replyLog().isEmpty());

    find<QPushButton>("cmdGetResponse")->click();
    EXPECT_EQ(text("lblGetRet"), "0");
    ASSERT_EQ(replyLog().size(), 1);
    EXPECT_TRUE(replyLog().last().startsWith("A: ")) << replyLog().last().toStdString();

    find<QPushButton>("cmdGetMsgEx")->click();
    EXPECT_EQ(replyLog().last(), "BADGE 00417 IN");

    // Takes the remaining messages until the call returns -1. The limit of ten log lines ends the
    // loop should the result never turn to -1.
    while (text("lblGetRet") != "-1" && replyLog().size() < 10)
        find<QPushButton>("cmdGetMsgEx")->click();
    EXPECT_EQ(text("lblGetRet"), "-1");
    // The count is taken after the loop, so the check below does not depend on how many messages
    // there were.
    const int lines = replyLog().size();
    find<QPushButton>("cmdGetResponse")->click();
    EXPECT_EQ(text("lblGetRet"), "-1");
    ASSERT_EQ(replyLog().size(), lines + 1) << "nothing pending: the failed call is logged, nothing else";
    EXPECT_EQ(replyLog().last(), "GetResponse() -1: Time-out: no answer from terminal");
}

// ---- history -------------------------------------------------------------------------------

TEST_F(Commands, HistoryHoldsEachCommandOnceNewestFirst) {
    // DIR is sent twice, SPACE posted twice, then DIR is sent again. The history stays SPACE, DIR:
    // a command already present is neither added again nor moved to the top, and sending and
    // posting share the one list.
    openChannel(3);
    type("DIR");
    find<QPushButton>("cmdSend")->click();
    find<QPushButton>("cmdSend")->click();
    type("SPACE");
    find<QPushButton>("cmdPostCommand")->click();
    find<QPushButton>("cmdPostCommand")->click();
    type("DIR");
    find<QPushButton>("cmdSend")->click();
    EXPECT_EQ(history(), (QStringList{"SPACE", "DIR"}));
    EXPECT_TRUE(form->IsInHistory("DIR"));
    EXPECT_FALSE(form->IsInHistory("dir")) << "exact match only";
}

// The limit is twenty. ECHO 1 to ECHO 21 are entered; the last one goes in at the top and pushes
// ECHO 1 out at the bottom, while the box keeps showing what was sent.
TEST_F(Commands, EnterKeepsTwentyEntriesDroppingTheOldest) {
    openChannel(3);
    for (int i = 1; i <= 21; ++i)
        typeAndEnter(QStringLiteral("ECHO %1").arg(i));
    const QStringList items = history();
    ASSERT_EQ(items.size(), 20);
    EXPECT_EQ(items.first(), "ECHO 21");
    EXPECT_EQ(items.last(), "ECHO 2") << "the last entry went when the 21st came";
    EXPECT_EQ(box()->currentText(), "ECHO 21");
    // Enter gives the focus back to the box, also after the focus went elsewhere.
    form->activateWindow();
    // A widget reports focus only while its window is active, so the focus checks below mean
    // nothing until the window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    find<QPushButton>("cmdSend")->setFocus();
    ASSERT_FALSE(box()->hasFocus());
    // keyClick delivers the event straight to the box, even though the button holds the focus, so
    // the focus found afterwards was set by the handling of Enter.
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_TRUE(box()->hasFocus());
}

// An editable QComboBox completes typed text from its items by default. With DEL HELLO2 in the
// history, DEL HELLO would then grow into the longer command and a different file would be named.
TEST_F(Commands, EnterSendsExactlyWhatWasTyped) {
    openChannel(3);
    for (const char *earlier : {"DEL HELLO2", "DIR A:", "mem 0100"})
        typeAndEnter(QString::fromLatin1(earlier));
    clearLog();
    box()->setFocus();
    for (const char *typed : {"DEL HELLO", "DIR", "mem"}) {
        type(QString::fromLatin1(typed));
        EXPECT_EQ(box()->currentText(), typed) << "no completion from the history";
        QTest::keyClick(box(), Qt::Key_Return);
    }
    const std::string log = callLog();
    EXPECT_NE(log.find("SendCommand(\"DEL HELLO\""), std::string::npos) << log;
    // The search includes the closing quote, so the plain DEL HELLO line is told apart from the
    // completed DEL HELLO2 one.
    EXPECT_EQ(log.find("SendCommand(\"DEL HELLO2\""), std::string::npos) << log;
    EXPECT_NE(log.find("SendCommand(\"DIR\""), std::string::npos) << log;
    EXPECT_NE(log.find("SendCommand(\"mem\""), std::string::npos) << log;

    // The history stays reachable through the arrow keys.
    box()->setCurrentIndex(0);
    // Keeps the text of the top entry, so that the last check proves Down really moved and did not
    // find two equal entries.
    const QString first = box()->currentText();
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_EQ(box()->currentText(), box()->itemText(1));
    EXPECT_NE(box()->currentText(), first);
}

// While the box is ticked, a timer fetches the replies, so Enter must post instead of send and the
// buttons that fetch by hand are hidden. Unticking has to undo all of this.
TEST_F(Commands, EnterPostsWhileAutoGetResponseIsTicked) {
    openChannel(3);
    auto *autoCom = find<QCheckBox>("chkAutoCom");
    ASSERT_FALSE(autoCom->isHidden()) << "SetTerminal in mode 3 offers it";
    autoCom->setChecked(true);
    EXPECT_TRUE(form->comTimer()->isActive());
    EXPECT_EQ(form->comTimer()->interval(), 100);
    for (const char *name : {"cmdSend", "cmdGetResponse", "cmdGetMsgEx"})
        EXPECT_TRUE(find<QPushButton>(name)->isHidden()) << name;
    EXPECT_TRUE(find<QLabel>("lblGetRet")->isHidden());
    EXPECT_FALSE(find<QPushButton>("cmdxFlash")->isEnabled());

    typeAndEnter("SPACE");
    EXPECT_TRUE(logHas("PostCommand(\"SPACE\") = 0"));
    EXPECT_FALSE(logHas("SendCommand"));
    EXPECT_TRUE(form->comTimer()->isActive()) << "restarted after the post";
    // Calls the tick directly instead of waiting for the timer. The fetch runs in the background,
    // so settleTimerCall has to come before the log is read.
    form->ComTimerTick();
    settleTimerCall();
    ASSERT_EQ(replyLog().size(), 1);
    EXPECT_TRUE(replyLog().last().startsWith("A:"));

    // Puts a result into the hidden label, so that the empty text after unticking shows it was
    // really cleared.
    find<QLabel>("lblGetRet")->setText("7");
    autoCom->setChecked(false);
    EXPECT_FALSE(form->comTimer()->isActive());
    for (const char *name : {"cmdSend", "cmdGetResponse", "cmdGetMsgEx"})
        EXPECT_FALSE(find<QPushButton>(name)->isHidden()) << name;
    EXPECT_FALSE(find<QLabel>("lblGetRet")->isHidden());
    EXPECT_EQ(text("lblGetRet"), "");
    EXPECT_TRUE(find<QPushButton>("cmdxFlash")->isEnabled());
}

// Checks that the duplicate test follows the visible list. If it remembered dropped commands, ECHO
// 1 would be refused when it is entered again.
TEST_F(Commands, TheHistoryForgetsWhatItDroppedAndKeepsItsOrder) {
    openChannel(3);
    for (int i = 1; i <= 22; ++i)
        typeAndEnter(QStringLiteral("ECHO %1").arg(i));
    // After 22 commands the list holds ECHO 22 down to ECHO 3. Entering ECHO 1 puts it on top and
    // drops ECHO 3; entering ECHO 5 then changes nothing, not even its place.
    QStringList expected;
    for (int i = 22; i >= 3; --i)
        expected << QStringLiteral("ECHO %1").arg(i);
    ASSERT_EQ(history(), expected) << "twenty at most, the newest first";
    typeAndEnter(QStringLiteral("ECHO 1")); // dropped before: a new entry again
    expected.prepend(QStringLiteral("ECHO 1"));
    expected.removeLast();
    EXPECT_EQ(history(), expected);
    typeAndEnter(QStringLiteral("ECHO 5")); // still there: not added twice
    EXPECT_EQ(history(), expected);
}

// Each tick sends the text in the command box again. Both ticks are called by hand, and each is
// allowed to finish before the next, so two log lines are due without waiting for the timer.
TEST_F(Commands, AutoMessageSendsEverySecond) {
    openChannel(3);
    type("SPACE");
    auto *autoMsg = find<QCheckBox>("chkAutoMsg");
    autoMsg->setChecked(true);
    EXPECT_TRUE(form->autoMsgTimer()->isActive());
    EXPECT_EQ(form->autoMsgTimer()->interval(), 1000);
    EXPECT_FALSE(find<QPushButton>("cmdxFlash")->isEnabled());
    form->AutoMsgTimerTick();
    settleTimerCall();
    form->AutoMsgTimerTick();
    settleTimerCall();
    EXPECT_EQ(replyLog().size(), 2);

    // The tick goes by whether the send button is hidden. AutoGetResponse hides that button too,
    // so the two automatic modes do not both exchange with the terminal.
    find<QPushButton>("cmdSend")->hide();
    form->AutoMsgTimerTick();
    settleTimerCall();
    EXPECT_EQ(replyLog().size(), 2) << "nothing is sent while SendCommand is hidden";

    autoMsg->setChecked(false);
    EXPECT_FALSE(form->autoMsgTimer()->isActive());
    EXPECT_TRUE(find<QPushButton>("cmdxFlash")->isEnabled());
}

// AutoGetResponse is on when the channel closes. A timer left running would go on asking for
// replies on a closed channel.
TEST_F(Commands, ClosingTheChannelStopsAutoGetResponseAndClearsTheLog) {
    openChannel(3);
    typeAndEnter("DIR");
    find<QCheckBox>("chkAutoCom")->setChecked(true);
    find<QPushButton>("cmdExit")->click();
    EXPECT_FALSE(form->comTimer()->isActive());
    EXPECT_TRUE(replyLog().isEmpty());
    EXPECT_EQ(history(), QStringList{"DIR"}) << "the history outlives the channel";
}

// ---- keys of the command box ---------------------------------------------------------------

TEST_F(Commands, DownArrowPagesTerminalMemory) {
    openChannel(3);
    // Down on a MEM command adds hex 10, one row of 16 bytes, to its address and sends the result
    // in upper case with at least four digits: FF becomes 010F. The reply starts with 7F, the last
    // byte of the row read at 0100 in the reply test above.
    type("mem ff");
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_TRUE(logHas("SendCommand(\"MEM 010F\") = 0"));
    EXPECT_EQ(box()->currentText(), "MEM 010F");
    EXPECT_TRUE(replyLog().last().startsWith("MEM 010F 7F")) << replyLog().last().toStdString();
    EXPECT_EQ(history(), QStringList{"MEM 010F"});

    // The box now holds the command just sent, so pressing Down again continues from there, from
    // 010F to 011F.
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_EQ(box()->currentText(), "MEM 011F");
    EXPECT_EQ(replyLog().size(), 2);

    // FFF8 plus 10 is 10008 in hex. The address is not cut back to four digits, which would
    // quietly read 0008; the call fails instead, and the box still shows the command that was
    // tried.
    type("MEM FFF8");
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_TRUE(logHas("SendCommand(\"MEM 10008\")")) << "no truncation to four digits";
    EXPECT_EQ(box()->currentText(), "MEM 10008");
    EXPECT_EQ(text("lblSend"), "-1");

    clearLog();
    type("DIR");
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_EQ(callLog(), "") << "Down on another command only moves through the history";
}

TEST_F(Commands, MessageModeLogsWithoutSending) {
    openChannel(3);
    // Showing this button is what puts the form into the state tested here: SendAndLog then only
    // logs its text and reports 0, without a library call.
    find<QPushButton>("cmVel58")->show();
    type("DIR");
    const std::string dump = "001> MEM 0100 48454C4C4F0A0000000000000000007F";
    // The prefix "001> " does not stop the MEM dump behind it from being recognised, so the text
    // column is added as for a direct reply.
    form->SendAndLog(QString::fromStdString(dump));
    EXPECT_EQ(callLog(), "");
    EXPECT_EQ(text("lblSend"), "0");
    EXPECT_EQ(replyLog().last(), QString::fromLatin1((dump + "    HELLO..........\x7F").c_str()));
    // The history takes the command box's text, DIR, and not the message passed in. The second
    // message finds DIR already there and adds nothing.
    EXPECT_EQ(history(), QStringList{"DIR"}) << "the box's own text joins the history";
    form->SendAndLog("002> HELLO");
    EXPECT_EQ(history(), QStringList{"DIR"}) << "only once";
}

// The box shows a control character as the Unicode picture at 2400 hex plus its code, so 02
// appears as U+2402. commandText turns the pictures back into the real codes, and that is what
// gets sent.
TEST_F(Commands, ControlCharactersAreTypedLiterallyAndShownAsTheirPictures) {
    ASSERT_TRUE(start());
    type("AB");
    // Moves the caret between A and B, so that the result shows insertion at the caret and not at
    // the end.
    QTest::keyClick(box(), Qt::Key_Left);
    QTest::keyClick(box(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_Tab);
    QTest::keyClick(box(), '\x1b');
    EXPECT_EQ(box()->currentText(), QString::fromUtf8("A\u2402\u241B"
                                                      "B"))
        << "inserted at the caret, seen as pictures; Tab moves on";
    // The literal is split because B is a hex digit: written in one piece, the escape would take
    // it in as part of its number.
    EXPECT_EQ(form->commandText(), QString::fromLatin1("A\x02\x1b"
                                                       "B"));
    QTest::keyClick(box(), Qt::Key_Backspace);
    EXPECT_EQ(form->commandText(), QString::fromLatin1("A\x02"
                                                       "B"))
        << "Backspace still edits";
    // The code is the key's, also where the platform attaches no control text to it.
    QTest::keyClick(box(), Qt::Key_BracketRight, Qt::ControlModifier);
    // The code comes from the low five bits of the key: D is 44 hex and gives 04, and the right
    // bracket, 5D, gives 1D. Shift makes no difference.
    QTest::keyClick(box(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->commandText(), QString::fromLatin1("A\x02\x1d\x04"
                                                       "B"));
    EXPECT_TRUE(history().isEmpty());
}

// Ctrl with A, C, X, V and Z keeps its editing meaning and types no control character. Ctrl+Y is
// not among them: it enters 19 hex instead of redoing.
TEST_F(Commands, EditingKeysEditTheBoxAndTheBytesGoOut) {
    openChannel(3);
    type("CFG 20 ");
    QTest::keyClick(box(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box()->lineEdit()->selectedText(), "CFG 20 ") << "Ctrl+A selects all";
    QTest::keyClick(box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "CFG 20 ");
    QTest::keyClick(box(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(box()->currentText(), "");
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box()->currentText(), "CFG 20 CFG 20 ");
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box()->currentText(), "CFG 20 ") << "Ctrl+Z takes the last paste back";

    // A pasted control character shows as one typed does, and goes out as its byte.
    QGuiApplication::clipboard()->setText(QString::fromLatin1("\x16"));
    // End drops any selection and puts the caret last, so the paste is added behind the text.
    QTest::keyClick(box(), Qt::Key_End);
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(box()->currentText(), QString::fromUtf8("CFG 20 \u2416\u2419"));
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_TRUE(logHas("SendCommand(\"CFG 20 \\x16\\x19\")")) << callLog();
    // The history stores the pictures, while IsInHistory takes the real codes. Both forms have to
    // be converted in the same way, or a command with control characters would be entered twice.
    EXPECT_EQ(history(), QStringList{QString::fromUtf8("CFG 20 \u2416\u2419")});
    EXPECT_TRUE(form->IsInHistory(QString::fromLatin1("CFG 20 \x16\x19")));
    box()->setCurrentIndex(0);
    EXPECT_EQ(form->commandText(), QString::fromLatin1("CFG 20 \x16\x19")) << "taken back from the history";
}

// F1 switches the list on and off. A click on a word replaces the whole text of the box, so the x
// typed before is gone, and closes the list.
TEST_F(Commands, F1ShowsTheTokenListAndAClickTakesTheWord) {
    ASSERT_TRUE(start());
    auto *tokens = find<QListWidget>("TokenList");
    QStringList words;
    for (int i = 0; i < tokens->count(); ++i)
        words << tokens->item(i)->text();
    EXPECT_EQ(words, (QStringList{"CFG", "COPY", "DEL", "DIR", "MEM", "OFFLINE", "ONLINE", "SPACE", "TYPE"}));
    ASSERT_TRUE(tokens->isHidden());
    QTest::keyClick(box(), Qt::Key_F1);
    EXPECT_FALSE(tokens->isHidden());
    QTest::keyClick(box(), Qt::Key_F1);
    EXPECT_TRUE(tokens->isHidden());

    QTest::keyClick(box(), Qt::Key_F1);
    type("x");
    // From here on this local variable hides the helper type(), so typing has to be done before
    // it. value(0) gives a null pointer when nothing matches, which the next check catches.
    QListWidgetItem *type = tokens->findItems("TYPE", Qt::MatchExactly).value(0);
    ASSERT_NE(type, nullptr);
    // Item views receive mouse events on their viewport, and visualItemRect is given in its
    // coordinates.
    QTest::mouseClick(tokens->viewport(), Qt::LeftButton, {}, tokens->visualItemRect(type).center());
    EXPECT_EQ(box()->currentText(), "TYPE");
    EXPECT_TRUE(tokens->isHidden());
}

// The names file holds one entry at the first F2. It grows by one while the panel is hidden, so a
// count of two at the next showing proves that the file was read again.
TEST_F(Commands, F2TogglesTheVariablePanel) {
    QDir().mkpath(path("symbols/of/a/rather/long/folder"));
    const QString folder = path("symbols/of/a/rather/long/folder");
    QFile names(folder + "/Vars.nam");
    ASSERT_TRUE(names.open(QIODevice::WriteOnly));
    names.write("0100 COUNT\n");
    names.close();
    setSetting("VARPATH", "LastDir", folder);
    ASSERT_TRUE(start());
    auto *panel = find<QWidget>("VarPicture");
    auto *list = find<QListWidget>("ListVar");
    ASSERT_TRUE(panel->isHidden());
    QTest::keyClick(box(), Qt::Key_F2);
    ASSERT_EQ(list->count(), 1);
    QTest::keyClick(box(), Qt::Key_F2);

    ASSERT_TRUE(names.open(QIODevice::Append));
    names.write("0200 TOTAL\n");
    // Closing writes out the buffered line; before that the form might not find it in the file.
    names.close();
    QTest::keyClick(box(), Qt::Key_F2);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(list->count(), 2) << "loaded again before showing";
    // Compared with ShortPath's own result, since the full path starts with a temporary folder
    // that differs from run to run.
    EXPECT_EQ(find<QLineEdit>("txtPath")->text(), console::ShortPath(folder));
    QTest::keyClick(box(), Qt::Key_F2);
    EXPECT_TRUE(panel->isHidden());
}

// Compares real pixels, because a panel can be visible and on top and still let the log show
// through if it does not paint its ground.
TEST_F(Commands, TheVariablePanelHidesWhatLiesUnderIt) {
    ASSERT_TRUE(start());
    // The reply log under the panel full of text.
    auto *log = find<QListWidget>("lstReply");
    for (int i = 0; i < 30; ++i)
        log->addItem(QString(120, QChar('#')));
    QTest::keyClick(box(), Qt::Key_F2);
    auto *panel = find<QWidget>("VarPicture");
    ASSERT_FALSE(panel->isHidden());
    const QRect place(panel->mapTo(form.get(), QPoint(0, 0)), panel->size());
    ASSERT_TRUE(place.intersects(log->geometry())) << "the panel lies over the log";
    const QImage shot = form->grab().toImage();
    // The grabbed image is in device pixels while widget positions are logical. At a ratio of 2,
    // the point 100 is found at pixel 200.
    const qreal ratio = shot.devicePixelRatio();
    const QColor ground = panel->palette().color(QPalette::Window);
    // The panel's own ground: the strip right of its header, clear of its frame and children.
    QRect strip(panel->mapTo(form.get(), QPoint(panel->width() / 2 + 20, 3)), QSize(panel->width() / 2 - 30, 12));
    // Makes sure no direct child of the panel reaches into the strip; its pixels would be counted
    // below as text showing through.
    for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        ASSERT_FALSE(QRect(child->mapTo(form.get(), QPoint(0, 0)), child->size()).intersects(strip))
            << child->objectName().toStdString();
    // Counts the pixels that differ from the panel's window colour. A single one would mean that
    // something else is painted there.
    int other = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            other += shot.pixelColor(int(x * ratio), int(y * ratio)) != ground ? 1 : 0;
    EXPECT_EQ(other, 0) << "of " << strip.width() * strip.height() << " pixels";
}

// With no folder saved, F2 must still open the panel and leave the path empty.
TEST_F(Commands, F2WithoutAVariablePathOnlyShowsThePanel) {
    ASSERT_TRUE(start());
    QTest::keyClick(box(), Qt::Key_F2);
    EXPECT_FALSE(find<QWidget>("VarPicture")->isHidden());
    EXPECT_EQ(find<QLineEdit>("txtPath")->text(), "");
}

TEST_F(Commands, DoubleClickOnALogLineCopiesItIntoTheCommandBox) {
    ASSERT_TRUE(start());
    form->AddToList("DIR A:");
    form->AddToList("TYPE HELLO");
    auto *log = find<QListWidget>("lstReply");
    // Row 0 is used although AddToList leaves the last line selected, so the copied text must come
    // from the line clicked.
    const QPoint at = log->visualItemRect(log->item(0)).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(box()->currentText(), "DIR A:");
}

// ---- character insert ----------------------------------------------------------------------

TEST_F(Commands, CharacterBoxStartsAtZeroWhichInsertsNothing) {
    ASSERT_TRUE(start());
    EXPECT_EQ(find<QLineEdit>("txtCHR")->text(), "0");
    type("DIR");
    QTest::mouseClick(find<QPushButton>("cmdInsert"), Qt::LeftButton);
    EXPECT_EQ(box()->currentText(), "DIR");
    EXPECT_FALSE(box()->currentText().contains(QChar(0)));
}

TEST_F(Commands, CharacterBoxAndScrollBar) {
    ASSERT_TRUE(start());
    auto *code = find<QLineEdit>("txtCHR");
    auto *scroll = find<QScrollBar>("VScroll1");
    // The bar's value is 256 minus the code: 65 gives 191. 300 is cut to 255, and 0 set as text is
    // raised to 1 with a beep, although the box starts at 0 and the bar can reach it.
    struct Case {
        const char *put;
        const char *shows;
        int value;
        bool beep;
    } cases[] = {
        {"65", "65", 191, false}, {"300", "255", 1, true}, {"0", "1", 255, true}, {"255", "255", 1, false}};
    for (const Case &c : cases) {
        scripted->beeps = 0;
        code->setText(QString::fromLatin1(c.put));
        EXPECT_EQ(code->text(), c.shows) << c.put;
        EXPECT_EQ(scroll->value(), c.value) << c.put;
        EXPECT_EQ(scripted->beeps > 0, c.beep) << c.put;
    }
    code->setText("255");
    // Code 255 puts the bar at 1. One step down reaches its end and wraps to 256, which is code 0;
    // the step up from there wraps back to 1 and 255.
    scroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(scroll->value(), 256) << "past the top wraps";
    EXPECT_EQ(code->text(), "0");
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(scroll->value(), 1) << "past the bottom wraps";
    EXPECT_EQ(code->text(), "255");
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(code->text(), "254");

    type("MEM");
    // Puts the caret at the front, so that the result shows the button ignoring it, unlike control
    // characters typed at the keyboard. Afterwards the caret stands behind the new character, at
    // 4.
    box()->lineEdit()->setCursorPosition(0);
    code->setText("7");
    find<QPushButton>("cmdInsert")->click();
    EXPECT_EQ(box()->currentText(), QString::fromUtf8("MEM\u2407")) << "appended at the end, as its picture";
    EXPECT_EQ(form->commandText(), QString::fromLatin1("MEM\x07"));
    EXPECT_EQ(box()->lineEdit()->cursorPosition(), 4);
}

// ---- the line's time -----------------------------------------------------------------------

TEST_F(Commands, ElapsedTimeOfALineThatTakesTime) {
    // 2 KB of reply at 9600 baud: about 2.1 s on the wire.
    std::string world = "ports 1\nterminal 1\n  file A BIG\n";
    // 64 lines of 30 characters, with two line-end characters each, make 2048. At ten bits a
    // character, 9600 baud carries 960 a second, which gives about 2.13 s.
    for (int i = 0; i < 64; ++i)
        world += "  |" + std::string(30, 'x') + "\n";
    setSetting("CommPort", "Baud", "96");
    setSetting("CommPort", "Parity", "78");
    setSetting("CommPort", "Bit", "8");
    startInMode(3);
    // The simulated terminal with its file is loaded after the form has started but before the
    // channel is opened, so the channel opens onto it. Timing is switched on here because SetUp
    // turns it off.
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ostrelsim_set_timing(1);
    find<QPushButton>("cmdInit")->click();
    ASSERT_NE(text("lblInit"), "-1");

    const QRegularExpression noLeadingZero(QStringLiteral("^([1-9][0-9]*)?\\.[0-9]{0,2}$"));
    const QRegularExpression twoDigits(QStringLiteral("^[0-9]{2,}\\.[0-9]{0,2}$"));
    find<QPushButton>("cmdSetTerm")->click();
    ASSERT_EQ(text("lblSetTerm"), "0");
    // A short exchange at the same speed serves as the comparison: it must stay under half a
    // second, so the two seconds below come from the length of the reply.
    const QString shortExchange = text("lblElapsed");
    EXPECT_TRUE(noLeadingZero.match(shortExchange).hasMatch()) << shortExchange.toStdString();
    EXPECT_LT(shortExchange.toDouble(), 0.5);

    typeAndEnter(QStringLiteral("TYPE BIG"));
    ASSERT_EQ(text("lblSend"), "0");
    const QString typed = text("lblElapsed");
    EXPECT_TRUE(twoDigits.match(typed).hasMatch()) << typed.toStdString();
    // The lower bound is the time on the wire; the upper one leaves half a second for everything
    // else.
    EXPECT_GE(typed.toDouble(), 2.1);
    EXPECT_LE(typed.toDouble(), 2.6);
}

} // namespace
