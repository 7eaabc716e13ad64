// The modem window, and the variable panel with its folder window, worked as an operator.
#include "setupfixture.h"

#include "variables/variables.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>

using testsupport::SetupFixture;

namespace {

// Works the modem window and the variable panel through the main window, against a simulated
// dial-up line and symbol files written for each test. Modem tests load this world, where one
// number is busy and terminal 1 can be reached only during a call, then dial, talk and hang up.
// Variable tests write their settings and files first and start the program afterwards, as the
// remembered folder is read from the settings. Steps given to openWith run while the window is
// open, and checks after it see what the window left in the log and the settings.
const char *const DialUpWorld = R"(dialup
busy 5550000
terminal 1
  param 0 far away
)";

class Modem : public SetupFixture {
protected:
    void SetUp() override {
        SetupFixture::SetUp();
        world(DialUpWorld);
        ASSERT_TRUE(startInMode(3));
        clearLog();
        scripted->beeps = 0;
    }
    void modem(std::function<void(QDialog &)> steps) { openWith("cmdDila", std::move(steps)); }
    static void fill(QDialog &d, const QString &init, const QString &number, const QString &delay) {
        retype(in<QLineEdit>(d, "txtInitModem"), init);
        retype(in<QLineEdit>(d, "txtPhoneNumber"), number);
        retype(in<QLineEdit>(d, "txtDelay"), delay);
    }
    QString lastReply() {
        const QStringList log = replyLog();
        return log.isEmpty() ? QString() : log.last();
    }
    void sendCommand(const QString &text) { typeCommand(text); }
};

} // namespace

TEST_F(Modem, DialSendHangUp) {
    EXPECT_EQ(find<QPushButton>("cmdDila")->toolTip(), " Open Form Modem configuration");
    modem([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "Modem");
        // The outer blanks are typed on purpose: the dial and the settings must get "ATZ" and "555
        // 0123", with only the inner blank kept.
        fill(d, " ATZ ", " 555 0123 ", "30");
        click(d, "cmdDialNumber");
        EXPECT_EQ(text(d, "lblDialNumber"), "0");
        picture(d, "ModemForm");
        QTest::keyClick(in<QLineEdit>(d, "txtPhoneNumber"), Qt::Key_Escape);
    });
    EXPECT_NE(callLog().find("DialNumber(\"ATZ\", \"555 0123\", 30) = 0"), std::string::npos) << callLog();
    EXPECT_EQ(setting("Modem", "Number"), "555 0123") << "the number as typed, inner blank and all";
    EXPECT_EQ(setting("Modem", "ATcmd"), "ATZ");
    EXPECT_EQ(setting("Modem", "Delay"), "30");

    // The terminal is selected again over the line before a command is sent to it.
    QTest::mouseClick(find<QPushButton>("cmdSetTerm"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
    sendCommand("CFG 0");
    // The text is parameter 0 of terminal 1 in the world above, so the reply came through the
    // call.
    EXPECT_EQ(lastReply(), "CFG 00 far away");

    modem([&](QDialog &d) {
        EXPECT_EQ(text(d, "txtPhoneNumber"), "555 0123") << "filled from the settings file";
        click(d, "cmdHangUp");
        EXPECT_EQ(text(d, "lblHangUp"), "0");
        // The second hang-up finds no call and returns -1.
        click(d, "cmdHangUp");
        EXPECT_EQ(text(d, "lblHangUp"), "-1");
    });
    sendCommand("CFG 1");
    EXPECT_EQ(find<QLabel>("lblSend")->text(), "-1") << "no terminal once the call is over";
}

TEST_F(Modem, FailedDialAndHangUpShowTheirOwnResults) {
    modem([&](QDialog &d) {
        fill(d, "ATZ", "5550123", "30");
        ostrelsim_fail_next("DialNumber", -3);
        click(d, "cmdDialNumber");
        EXPECT_EQ(text(d, "lblDialNumber"), "-3");
        click(d, "cmdDialNumber");
        EXPECT_EQ(text(d, "lblDialNumber"), "0");
        ostrelsim_fail_next("HangUp", -3);
        click(d, "cmdHangUp");
        EXPECT_EQ(text(d, "lblHangUp"), "-3");
        click(d, "cmdHangUp");
        EXPECT_EQ(text(d, "lblHangUp"), "0") << "the call was still up after the failed hang-up";
    });
}

TEST_F(Modem, ChecksBeforeDialling) {
    modem([&](QDialog &d) {
        fill(d, "ATZ", "   ", "30");
        click(d, "cmdDialNumber");
        EXPECT_EQ(scripted->messages.back().text, "Please, insert a valid phone number");
        EXPECT_EQ(d.focusWidget()->objectName(), "txtPhoneNumber");

        fill(d, "ATZ", "0123", "");
        click(d, "cmdDialNumber");
        EXPECT_EQ(scripted->messages.back().text, "Please, fill the delay text with a valid number");
        EXPECT_EQ(d.focusWidget()->objectName(), "txtDelay");

        fill(d, "ATZ", "0123", "1x21");
        EXPECT_EQ(text(d, "txtDelay"), "121") << "digits only";
        click(d, "cmdDialNumber");
        EXPECT_EQ(scripted->messages.back().text, "Delay value:\rOnly 0..120 permitted");
        EXPECT_EQ(scripted->messages.back().icon, platform::MessageIcon::Information);
        EXPECT_EQ(text(d, "txtDelay"), "") << "emptied";
        EXPECT_EQ(d.focusWidget()->objectName(), "txtDelay");
        EXPECT_EQ(scripted->beeps, 3);
    });
    EXPECT_EQ(callLog().find("DialNumber"), std::string::npos) << callLog();
    EXPECT_FALSE(setting("Modem", "Number")) << "nothing stored when a check stops the dial";

    modem([&](QDialog &d) {
        fill(d, "", "0123", "120");
        click(d, "cmdDialNumber");
        EXPECT_EQ(text(d, "lblDialNumber"), "0");
        fill(d, "", "5550000", "0");
        click(d, "cmdDialNumber");
        EXPECT_EQ(text(d, "lblDialNumber"), "-2") << "busy";
        EXPECT_EQ(text(d, "lblHangUp"), "");
    });
    EXPECT_NE(callLog().find("DialNumber(\"\", \"0123\", 120) = 0"), std::string::npos) << callLog();
    EXPECT_EQ(setting("Modem", "Number"), "5550000") << "stored whatever the result";
}

TEST_F(Modem, EscFromEveryControlClosesWithoutDiallingOrStoring) {
    for (const char *control : {"txtInitModem", "txtPhoneNumber", "txtDelay", "cmdDialNumber", "cmdHangUp"}) {
        SCOPED_TRACE(control);
        bool closed = false;
        modem([&](QDialog &d) {
            fill(d, "ATZ", "0123", "30");
            // The key goes to the control as to the one with the focus.
            QTest::keyClick(in<QWidget>(d, control), Qt::Key_Escape);
            closed = !d.isVisible();
        });
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(callLog().find("DialNumber"), std::string::npos) << callLog();
    EXPECT_EQ(callLog().find("HangUp"), std::string::npos) << callLog();
    EXPECT_FALSE(setting("Modem", "Number"));
    EXPECT_FALSE(setting("Modem", "Delay"));
}

TEST_F(Modem, EnterInTheTextsDoesNotDial) {
    modem([&](QDialog &d) {
        fill(d, "ATZ", "0123", "30");
        // Push buttons in a QDialog react to Enter by default, so a key press in a text could
        // start a call unless the window prevents it.
        QTest::keyClick(in<QLineEdit>(d, "txtPhoneNumber"), Qt::Key_Return);
        QTest::keyClick(in<QLineEdit>(d, "txtInitModem"), Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible()) << "Esc closes the window";
    });
    EXPECT_EQ(callLog().find("DialNumber"), std::string::npos) << callLog();
    EXPECT_FALSE(setting("Modem", "Number"));
}

// ---- variable panel and folder -----------------------------------------------------------------

namespace {
// Has no start of its own, since each test must write its settings before the program starts.
class VariablePanel : public SetupFixture {
protected:
    // Writes a symbol file under the fixed name Symb2.HEX and returns its folder. Missing parent
    // folders are created, and an existing one is no error.
    QString symbols(const QString &sub, const QByteArray &hex) {
        const QString folder = path(sub);
        QDir().mkpath(folder);
        QFile f(folder + "/Symb2.HEX");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hex);
        return folder;
    }
};
} // namespace

TEST_F(VariablePanel, ClickingAVariablePutsItsMemoryCommandInTheCommandLine) {
    // Three records, of which the list shows two: the one starting with #61 is left out.
    // #60667B..COUNTcs becomes "667B  COUNT", without the leading 60, the dots and the trailing
    // cs.
    const QString folder = symbols("syms", "#60667B..COUNTcs\r\n#610100..NOPEcs\r\n#600200..TOTALcs\r\n");
    setSetting("VARPATH", "LastDir", folder);
    ASSERT_TRUE(start());
    auto *command = find<QComboBox>("cmbSend");
    command->setFocus();
    QTest::keyClick(command, Qt::Key_F2);
    auto *list = find<QListWidget>("ListVar");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "667B  COUNT");
    // The item's rectangle is in viewport coordinates, so the click must go to the viewport and
    // not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(command->currentText(), "MEM 667B");
    EXPECT_TRUE(find<QWidget>("VarPicture")->isHidden());
    EXPECT_EQ(callLog().find("SendCommand"), std::string::npos) << "nothing is sent";
}

TEST_F(VariablePanel, FolderWindowChoosesTheFolderAndStaysOpen) {
    const QString first = symbols("first", "#600100..ONEcs\r\n");
    // Lies inside the first folder, so that it appears as an entry of the folder list.
    const QString second = symbols("first/second", "#600200..TWOcs\r\n");
    setSetting("VARPATH", "LastDir", first);
    setSetting("VARPATH", "LastDrv", "0");
    ASSERT_TRUE(start());
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F2);
    // Neither a valid index nor the -1 of an empty selection, so the check at the end also fails
    // if the steps never reached the list.
    int drive = -2;
    openWith("Command1", [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "Variable Path");
        // The canonical path resolves symbolic links, which a temporary folder may contain; the
        // program keeps it with a slash at the end.
        EXPECT_EQ(form->state().varPath, QDir(first).canonicalPath() + '/') << "opening takes the remembered folder";
        auto *dirs = in<QListWidget>(d, "dirList");
        // value(0) gives null when nothing matches, so the assertion below reports it.
        QListWidgetItem *child = dirs->findItems("second", Qt::MatchEndsWith).value(0);
        ASSERT_NE(child, nullptr);
        const QRect at = dirs->visualItemRect(child);
        QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, at.center());
        EXPECT_EQ(form->state().varPath, QDir(second).canonicalPath() + '/') << "at once, before OK";
        drive = in<QComboBox>(d, "drvList")->currentIndex();
        click(d, "cmdOk");
        EXPECT_TRUE(d.isVisible()) << "OK leaves the window open";
        picture(d, "VarPath");
        picture(*form, "MainWithVariables");
        // The panel behind the window has already read the new folder: ONE is gone and TWO is
        // listed, with no second F2.
        auto *list = find<QListWidget>("ListVar");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "0200  TWO");
        EXPECT_EQ(find<QLineEdit>("txtPath")->text(), console::ShortPath(form->state().varPath));
        click(d, "cmdCancel");
        EXPECT_FALSE(d.isVisible());
    });
    // Closing with cmdCancel does not undo the choice; the new folder is stored.
    EXPECT_EQ(setting("VARPATH", "LastDir"), (QDir(second).canonicalPath() + '/').toStdString());
    ASSERT_GE(drive, 0) << "the folder's mount point is selected";
    EXPECT_EQ(setting("VARPATH", "LastDrv"), std::to_string(drive));
}

TEST_F(VariablePanel, UnknownDriveIndexSkipsTheOpening) {
    // Counted from zero, so this asks for a 26th drive.
    setSetting("VARPATH", "LastDrv", "25");
    // The folder itself exists, so only the drive index can keep it from being taken.
    setSetting("VARPATH", "LastDir", dir.path());
    ASSERT_TRUE(start());
    const QString before = form->state().varPath;
    openWith("Command1", [&](QDialog &d) {
        if (in<QComboBox>(d, "drvList")->count() > 25)
            GTEST_SKIP() << "this machine has a 26th mount point";
        EXPECT_EQ(form->state().varPath, before) << "a drive the list has not ends the opening";
        // The window still works after its opening was cut short, and cmdOk leaves it open as
        // usual.
        click(d, "cmdOk");
        EXPECT_TRUE(d.isVisible());
    });
}
