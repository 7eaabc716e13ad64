// The IP window and the Lanvex box console worked as an operator, in the Ethernet mode.
#include "setupfixture.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

using testsupport::SetupFixture;

namespace {

// The reply tests depend on this text. The box value A is the address at which it answers, and
// terminal 1 holds "one" as parameter 0, which a "CFG 0" command reads back. The U value contains
// a blank and capital letters on purpose: its "A-MODE" starts with a letter that is also a field
// name.
const char *const BoxWorld = R"(adapters 10.0.0.5 192.168.7.2
box A 192.168.1.50
box T 8499
box M 0.0.0.0
box C 9600,8,n,1
box U rs232 A-MODE
terminal 1
  param 0 one
)";

class Ethernet : public SetupFixture {
protected:
    // Mode 6 selected at start-up; the channel is not open yet.
    void startEthernet() {
        // World and mode go in before start(), because the mode is selected while the window
        // starts. For the same reason, tests that need a stored address or another library version
        // set it before they call startEthernet().
        world(BoxWorld);
        setSetting("CommPort", "OptMode", "6");
        // A failed ASSERT here leaves only this helper. The test body that called it still runs
        // on, so further failures after this one may be mere consequences.
        ASSERT_TRUE(start());
        // Log and beep count begin anew after start-up, so that a test expecting exactly one beep,
        // or no SetIPAddress at all, judges only its own steps.
        clearLog();
        scripted->beeps = 0;
    }
    // Types the address into the IP window as an operator does, "." moving to the next box.
    static void typeAddress(QDialog &d, const QString &address) {
        auto *first = in<QLineEdit>(d, "txtSetIP_0");
        // Only the first box gets the focus by code. The rest of the address lands in the right
        // boxes because the window itself moves the focus at each dot, so this helper also
        // exercises that behaviour.
        first->setFocus();
        typeIntoFocus(d, address);
    }
    QStringList boxes(QDialog &d) {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << in<QLineEdit>(d, QStringLiteral("txtSetIP_%1").arg(i).toLatin1())->text();
        return texts;
    }
    // InitCOMM opens the IP window by itself; the address is set there and the window closed.
    void openChannelAt(const QString &address) {
        // The handler has to be in place before cmdInit is clicked, since the window opens during
        // that click and the click does not return until the window is closed. The address is
        // captured by value, so the handler owns its copy.
        scripted->onModal([&, address](QDialog &d) {
            EXPECT_EQ(d.objectName(), "EtherForm");
            typeAddress(d, address);
            click(d, "cmdSetIP");
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        QTest::mouseClick(find<QPushButton>("cmdInit"), Qt::LeftButton);
    }
};

} // namespace

TEST_F(Ethernet, InitCommOpensTheIpWindowAndTheTerminalAnswersThroughTheBox) {
    startEthernet();
    EXPECT_TRUE(find<QPushButton>("cmdIPaddress")->isEnabled());
    openChannelAt("192.168.1.50");
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].title, "Set target address & local adapter");
    // The search text spans a line end, so it matches only when the port call comes directly
    // before the address call and both return 0.
    EXPECT_NE(callLog().find("SetRemoteUDPPort(8499) = 0\nSetIPAddress(\"192.168.1.50\") = 0"), std::string::npos)
        << callLog();
    EXPECT_EQ(setting("Ethernet", "IPaddr"), "192.168.1.50");
    EXPECT_EQ(form->state().lastEthernetAddress, "192.168.1.50");

    QTest::mouseClick(find<QPushButton>("cmdSetTerm"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
    auto *command = find<QComboBox>("cmbSend");
    command->setFocus();
    QTest::keyClicks(command, "CFG 0");
    QTest::keyClick(command, Qt::Key_Return);
    auto *log = find<QListWidget>("lstReply");
    // Without this check an empty list would make the next line ask for item -1, which is a null
    // pointer, and crash the test instead of failing it.
    ASSERT_GT(log->count(), 0);
    EXPECT_EQ(log->item(log->count() - 1)->text(), "CFG 00 one");
}

TEST_F(Ethernet, WithoutTheBoxAddressNoTerminalAnswers) {
    startEthernet();
    // This differs from the box in BoxWorld only in its last part, 51 against 50. Opening the
    // channel raises no complaint here; the wrong address first shows when the terminal is
    // selected and the result is -1.
    openChannelAt("192.168.1.51");
    QTest::mouseClick(find<QPushButton>("cmdSetTerm"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("lblSetTerm")->text(), "-1");
}

TEST_F(Ethernet, AddressBoxesTakeDigitsAndDotsMoveOn) {
    setSetting("Ethernet", "IPaddr", "0");
    startEthernet();
    openWith("cmdIPaddress", [&](QDialog &d) {
        EXPECT_EQ(boxes(d), (QStringList{"", "", "", ""})) << "a stored 0 is no address";
        // Traced by box: "10x" leaves 10 because the x is dropped, the dot moves on, "2" fills the
        // second, "3a" leaves 3 and "4" ends in the fourth, where the focus stays.
        typeAddress(d, "10x.2.3a.4");
        EXPECT_EQ(boxes(d), (QStringList{"10", "2", "3", "4"}));
        EXPECT_EQ(d.focusWidget()->objectName(), "txtSetIP_3");
        typeIntoFocus(d, ".");
        EXPECT_EQ(d.focusWidget()->objectName(), "txtSetIP_0") << "from the fourth back to the first";
        EXPECT_EQ(boxes(d).join(""), "10234") << "no dot in any box";
        // The window is closed without pressing cmdSetIP, so the address found in the settings
        // afterwards can only have been written by the closing itself.
        d.close();
    });
    EXPECT_EQ(setting("Ethernet", "IPaddr"), "10.2.3.4") << "a complete address is kept on closing";
}

TEST_F(Ethernet, MissingPartBeepsAndNothingIsSentOrKept) {
    // The fifth part makes a rewrite visible. Were the setting built again from the four boxes, it
    // would lose the ".9", and the last check of this test would see the difference.
    setSetting("Ethernet", "IPaddr", "10.1.1.1.9");
    startEthernet();
    openWith("cmdIPaddress", [&](QDialog &d) {
        EXPECT_EQ(boxes(d), (QStringList{"10", "1", "1", "1"})) << "the first four parts";
        // Two boxes are emptied, the fourth and the second. One beep is expected for both
        // together, and the focus goes to the second, the first gap counted from the left.
        retype(in<QLineEdit>(d, "txtSetIP_3"), "");
        retype(in<QLineEdit>(d, "txtSetIP_1"), "");
        click(d, "cmdSetIP");
        EXPECT_EQ(scripted->beeps, 1);
        EXPECT_EQ(d.focusWidget()->objectName(), "txtSetIP_1") << "the first empty box";
        d.close();
    });
    EXPECT_EQ(callLog().find("SetIPAddress"), std::string::npos) << callLog();
    EXPECT_EQ(setting("Ethernet", "IPaddr"), "10.1.1.1.9") << "closing with a box empty writes nothing";
}

TEST_F(Ethernet, StoredPartsThatAreNoDigitsLeaveTheirBoxesEmpty) {
    // A stored part is taken or refused as a whole: "a1" does not become 1, nor "-2" become 2.
    // Typing is different, as there single wrong characters are dropped and the digits around them
    // stay.
    setSetting("Ethernet", "IPaddr", "10.a1.-2.4");
    startEthernet();
    openWith("cmdIPaddress", [&](QDialog &d) {
        EXPECT_EQ(boxes(d), (QStringList{"10", "", "", "4"}));
        click(d, "cmdSetIP");
        EXPECT_EQ(scripted->beeps, 1);
        EXPECT_EQ(d.focusWidget()->objectName(), "txtSetIP_1");
        d.close();
    });
    EXPECT_EQ(callLog().find("SetIPAddress"), std::string::npos) << callLog();
    EXPECT_EQ(setting("Ethernet", "IPaddr"), "10.a1.-2.4") << "closing with a box empty writes nothing";
}

TEST_F(Ethernet, RemotePortTexts) {
    startEthernet();
    auto *port = find<QLineEdit>("txtEPortRemote");
    // The log is cleared for each port text, so the searches after a call see only that attempt.
    // The address typed is valid in each case, which leaves the port text as the only reason for a
    // refusal.
    auto setWith = [&](const QString &portText) {
        port->setText(portText);
        clearLog();
        openWith("cmdIPaddress", [&](QDialog &d) {
            typeAddress(d, "192.168.1.50");
            click(d, "cmdSetIP");
        });
    };
    setWith("8499");
    EXPECT_NE(callLog().find("SetRemoteUDPPort(8499) = 0"), std::string::npos) << callLog();
    setWith("1.0000");
    EXPECT_EQ(callLog().find("SetRemoteUDPPort"), std::string::npos) << "no port above 65535";
    EXPECT_EQ(callLog().find("SetIPAddress"), std::string::npos);
    EXPECT_EQ(scripted->messages.back().text, "Remote port: only 0..65535 permitted");

    // The -7 in the label can only come from the library call, so the text "21.33" has passed the
    // range check that stopped "1.0000". The log is not cleared in between, but the refused
    // attempt before it sent no address either.
    ostrelsim_fail_next("SetRemoteUDPPort", -7);
    port->setText("21.33");
    openWith("cmdIPaddress", [&](QDialog &d) {
        typeAddress(d, "192.168.1.50");
        click(d, "cmdSetIP");
        EXPECT_EQ(text(d, "lblSetIP"), "-7");
    });
    EXPECT_EQ(callLog().find("SetIPAddress"), std::string::npos) << "a failing port stops the address";
}

TEST_F(Ethernet, OlderLibrarySetsTheAddressDirectlyAndHasNoAdapterButtons) {
    // The versions must be set before the start, because the state of the port field and of the
    // adapter buttons follows from them. With these versions the address is set without a port
    // call, and the result is still 0.
    ostrelsim_set_versions("2.8.2", "1.1.0");
    startEthernet();
    EXPECT_FALSE(find<QLineEdit>("txtEPortRemote")->isEnabled());
    openWith("cmdIPaddress", [&](QDialog &d) {
        EXPECT_FALSE(in<QPushButton>(d, "cmdGetAllIP")->isEnabled());
        EXPECT_FALSE(in<QPushButton>(d, "cmdChgAdapter")->isEnabled());
        typeAddress(d, "192.168.1.50");
        click(d, "cmdSetIP");
        EXPECT_EQ(text(d, "lblSetIP"), "0");
    });
    EXPECT_EQ(callLog().find("SetRemoteUDPPort"), std::string::npos) << callLog();
}

TEST_F(Ethernet, AdaptersListedAndOneChosen) {
    startEthernet();
    openWith("cmdIPaddress", [&](QDialog &d) {
        EXPECT_EQ(text(d, "txtIPAdapter"), "10.0.0.5");
        auto *list = in<QListWidget>(d, "ListIPAddr");
        click(d, "cmdGetAllIP");
        EXPECT_EQ(text(d, "lblGetAllIP"), "0");
        ASSERT_EQ(list->count(), 2);
        // A list widget receives mouse events on its viewport, so the click goes there, at the
        // centre of the second row. Choosing a row copies its address into txtIPAdapter, which
        // cmdChgAdapter then reads.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(text(d, "txtIPAdapter"), "192.168.7.2");
        picture(d, "EtherForm");
        click(d, "cmdChgAdapter");
        EXPECT_EQ(text(d, "lblChgAdaper"), "0");
        retype(in<QLineEdit>(d, "txtIPAdapter"), "");
        click(d, "cmdChgAdapter");
    });
    EXPECT_NE(callLog().find("ChangeAdapter(\"192.168.7.2\") = 0"), std::string::npos) << callLog();
    EXPECT_EQ(callLog().find("ChangeAdapter(\"\")"), std::string::npos) << "an empty box calls nothing";
}

TEST_F(Ethernet, FailedAdapterCallsShowTheirOwnResults) {
    startEthernet();
    openWith("cmdIPaddress", [&](QDialog &d) {
        auto *list = in<QListWidget>(d, "ListIPAddr");
        click(d, "cmdGetAllIP");
        ASSERT_EQ(list->count(), 2);
        // The first listing succeeded with two rows, so a count of 0 after this forced failure
        // proves that the old rows were removed and not merely that none were added.
        ostrelsim_fail_next("GetAllIPAddress", -3);
        click(d, "cmdGetAllIP");
        EXPECT_EQ(text(d, "lblGetAllIP"), "-3");
        EXPECT_EQ(list->count(), 0) << "no list from a failed call, nor the earlier one";
        click(d, "cmdChgAdapter");
        EXPECT_EQ(text(d, "lblChgAdaper"), "0");
        ostrelsim_fail_next("ChangeAdapter", -3);
        click(d, "cmdChgAdapter");
        EXPECT_EQ(text(d, "lblChgAdaper"), "-3");
    });
}

// ---- the box console -------------------------------------------------------------------------

namespace {
// Fixture for the box console. Its tests begin with the channel already open at the address where
// BoxWorld's box answers, and with a log that no longer holds the calls made for opening it.
class BoxConsole : public Ethernet {
protected:
    void SetUp() override {
        Ethernet::SetUp();
        startEthernet();
        openChannelAt("192.168.1.50");
        clearLog();
    }
    void console(std::function<void(QDialog &)> steps) { openWith("cmdEtherWindow", std::move(steps)); }
    static void command(QDialog &d, const QString &text) {
        retype(in<QLineEdit>(d, "txtEtherCmd"), text);
        QTest::keyClick(in<QLineEdit>(d, "txtEtherCmd"), Qt::Key_Return);
    }
    static QString reply(QDialog &d) { return in<QPlainTextEdit>(d, "txtCommandResult")->toPlainText(); }
};
} // namespace

TEST_F(BoxConsole, SettingsReplyLaidOutForCapitalXOnly) {
    console([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "Lanvex Command");
        EXPECT_EQ(text(d, "lblLocalIP"), "10.0.0.5");
        // The blanks around the X are ignored: the command still succeeds and its reply still gets
        // the layout reserved for the capital letter.
        command(d, "  X ");
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "0");
        // A line starts at each field letter up to U, and from there the text stays whole.
        // Breaking at letters alone would split "Urs232 A-MODE" before its A and again before its
        // M.
        EXPECT_EQ(reply(d), "Lanvex\nA192.168.1.50\nM0.0.0.0\nT8499\nC9600,8,n,1\nUrs232 A-MODE\n")
            << "the text after U stays on the U line";
        picture(d, "EtherWindow");
        command(d, "x");
        EXPECT_EQ(reply(d), "LanvexA192.168.1.50M0.0.0.0T8499C9600,8,n,1Urs232 A-MODE");
        command(d, "Q");
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "-1");
        EXPECT_EQ(reply(d), "LanvexA192.168.1.50M0.0.0.0T8499C9600,8,n,1Urs232 A-MODE") << "kept on failure";
        click(d, "cmdLvxReset");
        EXPECT_EQ(text(d, "lblLvxReset"), "0");
        // A QDialog closes on Esc by default, and a key the line edit does not use travels up to
        // the dialog. The console therefore has to stop it on purpose.
        QTest::keyClick(in<QLineEdit>(d, "txtEtherCmd"), Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible()) << "Esc does not close the box console";
    });
}

TEST_F(BoxConsole, LvxCommandButtonSendsTheTypedCommand) {
    console([&](QDialog &d) {
        retype(in<QLineEdit>(d, "txtEtherCmd"), "M");
        click(d, "cmdEtherCmd");
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "0");
        EXPECT_EQ(reply(d), "M0.0.0.0");
        ostrelsim_fail_next("LvxCommand", -3);
        click(d, "cmdEtherCmd");
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "-3");
    });
    EXPECT_NE(callLog().find("LvxCommand(\"M\""), std::string::npos) << callLog();
}

TEST_F(BoxConsole, SettingsReplyWithoutUShowsEveryField) {
    // The replacement world keeps the box at the same address, so the channel opened in SetUp
    // still reaches it. With no U in the reply, the division into lines has to run to the end.
    ASSERT_EQ(ostrelsim_load_world_text("box A 192.168.1.50\nbox T 8499\nbox N 4\nterminal 1\n"), 0);
    console([&](QDialog &d) {
        command(d, "X");
        EXPECT_EQ(reply(d), "Lanvex\nA192.168.1.50\nT8499\nN4\n");
    });
}

TEST_F(BoxConsole, SetMasterUsesTheLocalAddress) {
    console([&](QDialog &d) {
        click(d, "cmdSetMaster");
        ASSERT_FALSE(scripted->messages.empty());
        EXPECT_EQ(scripted->messages.back().text, "Lanmira Master Set");
        command(d, "M");
        EXPECT_EQ(reply(d), "M10.0.0.5");

        clearLog();
        // The local address is read before anything goes to the box, because it is part of the
        // question and of the command. When reading fails, the box is left alone.
        ostrelsim_fail_next("GetLocalIPAddress", -1);
        click(d, "cmdSetMaster");
        EXPECT_EQ(scripted->messages.back().text, "Error on GetLocalIPAddress function, Master not set");
        EXPECT_EQ(callLog().find("LvxCommand"), std::string::npos) << "nothing sent to the box";

        ostrelsim_fail_next("LvxCommand", -1);
        // The count is taken before the click so that exactly one new message, the question, is
        // allowed. Neither the success text nor an error text may follow it.
        const size_t shown = scripted->messages.size();
        click(d, "cmdSetMaster");
        ASSERT_EQ(scripted->messages.size(), shown + 1) << "a failing box command ends silently";
        EXPECT_EQ(scripted->messages.back().title, "Set Master") << "only the question was shown";
    });
}

TEST_F(BoxConsole, SetMasterAsksFirstAndNoLeavesTheBoxAlone) {
    console([&](QDialog &d) {
        scripted->answerMessage(platform::MessageAnswer::No);
        click(d, "cmdSetMaster");
        ASSERT_EQ(scripted->messages.size(), 1u);
        const auto &question = scripted->messages[0];
        EXPECT_EQ(question.text, "Make this PC (10.0.0.5) the master of the Lanvex box and save the box's configuration?");
        EXPECT_EQ(question.buttons, platform::MessageButtons::YesNo);
        EXPECT_EQ(platform::defaultAnswer(question.buttons, question.defaultButton), platform::MessageAnswer::No);
        EXPECT_EQ(callLog().find("LvxCommand"), std::string::npos) << callLog();
        command(d, "M");
        EXPECT_EQ(reply(d), "M0.0.0.0") << "the box keeps its master";
    });
}

TEST_F(BoxConsole, OpensWithItsCommandBoxFocused) {
    console([&](QDialog &d) {
        // No focus is set by the test, so typing reaches the command box only if the window gave
        // it the focus when it opened.
        ASSERT_EQ(d.focusWidget(), in<QLineEdit>(d, "txtEtherCmd"));
        typeIntoFocus(d, "M");
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "0");
        EXPECT_EQ(reply(d), "M0.0.0.0");
    });
}

TEST_F(BoxConsole, ScriptSendsEveryLineInOrderWhateverFails) {
    const QString script = path("setup.eth");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The failing line stands between two good ones. If the script stopped at the first error,
        // "CFG 1" would be absent from the log and the reply would not be that of the last line.
        f.write("CFG 0\r\nNOPE\r\nCFG 1\r\n");
    }
    console([&](QDialog &d) {
        scripted->chooseFiles({script});
        auto *box = in<QLineEdit>(d, "txtEtherCmd");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F3);
        // This is the result of the last line; the -1 of "NOPE" has been overwritten and is found
        // only in the log.
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "0");
        EXPECT_EQ(reply(d), "CFG 01 0\n") << "the last line's reply";
    });
    ASSERT_FALSE(scripted->fileRequests.empty());
    EXPECT_EQ(scripted->fileRequests.back().title, "LoadEthScript Dialog");
    const std::string log = callLog();
    const size_t first = log.find("SendCommand(\"CFG 0\") = 0");
    const size_t second = log.find("SendCommand(\"NOPE\") = -1");
    const size_t third = log.find("SendCommand(\"CFG 1\") = 0");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(setting("Opendlg", "Lastdirethfile"), (dir.path() + '/').toStdString());
}

TEST_F(BoxConsole, ScriptThatIsNoFileSendsNothing) {
    console([&](QDialog &d) {
        // The picker returns a path at which no file exists, so opening the script fails after the
        // choice was made.
        scripted->chooseFiles({dir.path() + "/missing.eth"});
        QTest::keyClick(in<QLineEdit>(d, "txtEtherCmd"), Qt::Key_F3);
    });
    EXPECT_EQ(callLog().find("SendCommand"), std::string::npos) << callLog();
}
