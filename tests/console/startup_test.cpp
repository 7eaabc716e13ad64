/*
 * Starts the main window under various settings, command lines and library versions, and checks
 * its widgets, its state and the calls that reach the simulated line. Settings and versions are
 * put in place before start(), because start-up is what reads them. Resetting the form ends a run
 * and saves the session, so tests with several cases do it between them and set their keys again.
 * The library tests exchange the loaded library, which is shared by the whole process. The last
 * test runs the built program as a process of its own.
 */
#include "consolefixture.h"

#include "console/settings.h"
#include "linklibs/binding.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>

using testsupport::ConsoleFixture;

class StartUp : public ConsoleFixture {};

TEST_F(StartUp, MissingSettingsFileGivesTheDefaultsAndWritesTheTimeOutsBack) {
    ASSERT_TRUE(start());
    const console::ChannelSettings &c = form->state().channel;
    EXPECT_EQ(c.nDevice, 1);
    EXPECT_EQ(c.nPort, 1);
    EXPECT_EQ(c.lBaud, 57600);
    EXPECT_EQ(c.parity, "N");
    EXPECT_EQ(c.dataBits, 8);
    EXPECT_TRUE(find<QRadioButton>("optMode_1")->isChecked());
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "1") << "address 0 is raised to 1 in mode 1";
    EXPECT_GE(scripted->beeps, 1);
    // The form is still alive here, so these values were written by start-up and not by the save
    // at shutdown.
    EXPECT_EQ(setting("TimeOut", "Rs232"), "2");
    EXPECT_EQ(setting("TimeOut", "WinSock"), "2");
    EXPECT_NE(callLog().find("Set232TimeOut(2)"), std::string::npos);
    EXPECT_NE(callLog().find("SetWinSockTimeOut(2)"), std::string::npos);
    EXPECT_EQ(find<QLabel>("lblVersionP")->text(), "DORVC.DLL r.3.0.0");
    EXPECT_EQ(find<QLabel>("lblVersionN")->text(), "VEL58C.DLL r.1.1.0");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Moxtrel - r.") + QStringLiteral(MOXTREL_VERSION));
    // Without "/DEFCOM" the serial settings dialog opens for a serial mode.
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].title, "Communication Settings");
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "COM1,57600,N,8,1");
    // 131 characters in all: 130 dashes and a closing zero that counts as part of the string.
    EXPECT_EQ(form->state().ReplyBuffer, std::string(130, '-') + '\0');
    EXPECT_EQ(form->state().ListBuffer.size(), 8193u);
    // 9720 by 6975 units of 1/1440 inch to start with, and never smaller.
    EXPECT_EQ(form->size(), QSize(648, 465));
    EXPECT_EQ(form->minimumSize(), QSize(648, 465));
}

// The first two versions sit on either side of the step to mode 8, and 3.0.0 adds the remote port.
// 10.0.0 is expected to have neither, which is where it falls when versions are ordered as text,
// "1" coming before "2".
TEST_F(StartUp, LibraryVersionDecidesModeEightAndTheRemotePort) {
    struct Case {
        const char *version;
        bool modeEight;
        bool remotePort;
    } cases[] = {{"2.8.2", false, false}, {"2.8.3", true, false}, {"3.0.0", true, true}, {"10.0.0", false, false}};
    for (const auto &c : cases) {
        ostrelsim_set_versions(c.version, "1.1.0");
        ASSERT_TRUE(start());
        EXPECT_EQ(find<QRadioButton>("optMode_8")->isEnabled(), c.modeEight) << c.version;
        EXPECT_EQ(form->state().ExtendedLibrary, c.modeEight) << c.version;
        EXPECT_EQ(find<QLineEdit>("txtEPortRemote")->isEnabled(), c.remotePort) << c.version;
        EXPECT_EQ(find<QLabel>("Label5")->isEnabled(), c.remotePort) << c.version;
        form.reset();
    }
}

// OpenRun decides whether the stored MonitorOnOff counts at all: the same "1" is ignored in the
// first run and ticks the box in the second.
TEST_F(StartUp, OpenRunZeroLeavesTheMonitorPreferenceEmpty) {
    setSetting("Tarnex", "OpenRun", "0");
    setSetting("Tarnex", "MonitorOnOff", "1");
    ASSERT_TRUE(start());
    EXPECT_TRUE(form->state().monitorPreference.isEmpty());
    EXPECT_FALSE(find<QCheckBox>("chkMonitor")->isChecked());

    // Shutdown saves the unticked box as MonitorOnOff=0, so both keys have to be written again for
    // the second run.
    form.reset();
    setSetting("Tarnex", "OpenRun", "1");
    setSetting("Tarnex", "MonitorOnOff", "1");
    ASSERT_TRUE(start());
    EXPECT_EQ(form->state().monitorPreference, "1");
    EXPECT_TRUE(find<QCheckBox>("chkMonitor")->isChecked());
}

// Each value differs from its default, so a key that was not read would show. Baud is stored in
// hundreds, 192 for 19200, and Parity as a character code, 69 for E.
TEST_F(StartUp, SavedChannelIsRestored) {
    setSetting("CommPort", "OptMode", "3");
    setSetting("CommPort", "Comm", "2");
    setSetting("CommPort", "Baud", "192");
    setSetting("CommPort", "Parity", "69");
    setSetting("CommPort", "Bit", "7");
    setSetting("CommPort", "TermNumb", "12");
    ASSERT_TRUE(start());
    const console::ChannelSettings &c = form->state().channel;
    EXPECT_EQ(c.nDevice, 3);
    EXPECT_EQ(c.nPort, 2);
    EXPECT_EQ(c.lBaud, 19200);
    EXPECT_EQ(c.parity, "E");
    EXPECT_EQ(c.dataBits, 7);
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "12");
    EXPECT_FALSE(find<QLineEdit>("txtSetTerm")->isEnabled()) << "mode 3 does not use the address";
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "COM2,19200,E,7,1");
}

// The upper limit is 254 throughout, the lower one is 1 in mode 3 and 0 in modes 4 and 6. Thus -5
// becomes 1 in mode 3 but 0 in mode 4. A corrected value beeps, while the blanks around " 7 " are
// dropped silently.
TEST_F(StartUp, StoredAddressGoesThroughTheAddressRulesOfTheMode) {
    struct Case {
        const char *stored;
        int mode;
        const char *shown;
        bool beeped;
    } cases[] = {
        {"300", 3, "254", true},  {"99999", 3, "254", true}, {"254", 3, "254", false}, {"17", 3, "17", false},
        {"0", 3, "1", true},      {"abc", 3, "1", true},     {"-5", 3, "1", true},     {"0", 4, "0", false},
        {"-5", 4, "0", true},     {"-99999", 6, "0", true},  {"1000", 6, "254", true}, {" 7 ", 4, "7", false},
        {"", 3, "", true}, // an empty box: SetTerminal beeps and sends nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("TermNumb=") + c.stored + " in mode " + std::to_string(c.mode));
        setSetting("CommPort", "TermNumb", c.stored);
        // With /DEFCOM no settings dialog opens, so every beep is the address box's.
        ASSERT_TRUE(startInMode(c.mode));
        EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), c.shown);
        EXPECT_EQ(scripted->beeps > 0, c.beeped);
        // Mode 3 sends address 0 whatever the box shows; the other modes send the corrected
        // number, so 1000 in mode 6 gives SetTerminal(254).
        const std::string sent = "SetTerminal(" + std::string(c.mode == 3 ? "0" : c.shown) + ")";
        // *c.shown is zero only for the empty box. Then the search is for any SetTerminal call and
        // must fail; otherwise the exact call must be there.
        EXPECT_EQ(callLog().find(*c.shown ? sent : std::string("SetTerminal(")) != std::string::npos, *c.shown != 0)
            << callLog();
        // The form goes first, so that beeps and calls made while it shuts down are cleared too
        // and do not count for the next case.
        form.reset();
        scripted->beeps = 0;
        clearLog();
    }
}

TEST_F(StartUp, DefcomInAnyCaseOpensTheChannelWithoutTheDialog) {
    setSetting("CommPort", "OptMode", "3");
    ASSERT_TRUE(start({"/defcom"}));
    EXPECT_TRUE(form->state().AutoOpen);
    EXPECT_TRUE(scripted->modals.empty());
    // Port, mode, speed and parity as start-up passes them. Only the mode was stored, so the other
    // values are the defaults.
    EXPECT_NE(callLog().find("InitCOMM(1, 3, 57600, 0)"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SetTerminal(0)"), std::string::npos) << "mode 3 selects address 0";
    EXPECT_EQ(find<QLabel>("lblInit")->text(), "3F8");
    EXPECT_FALSE(find<QWidget>("fraMode")->isEnabled());
    EXPECT_TRUE(find<QRadioButton>("optMode_3")->isChecked());
}

// The cases cover three modes, each with its own port and speed. The order checked is InitV58,
// then RetryNum, then ChgSpeedV58, all read from one copy of the call log.
TEST_F(StartUp, DefcomWithTheMonitorSavedTickedOpensThePollerLineBeforeTheControlStarts) {
    struct Case {
        int mode;
        int port;
        const char *init;
        const char *baud; // the saved speed, which the control's line must run at
        int speedIndex;
        const char *speed;
    } cases[] = {{1, 1, "InitV58(1, 1, 254, 0) = 0", "96", 3, "ChgSpeedV58(9600) = 0"},
                 {0, 2, "InitV58(2, 0, 254, 0) = 0", "192", 2, "ChgSpeedV58(19200) = 0"},
                 {5, 3, "InitV58(3, 2, 254, 0) = 0", "384", 1, "ChgSpeedV58(38400) = 0"}};
    for (const Case &c : cases) {
        ostrelsim_reset();
        setSetting("Tarnex", "OpenRun", "1");
        setSetting("Tarnex", "MonitorOnOff", "1");
        setSetting("CommPort", "OptMode", QString::number(c.mode));
        setSetting("CommPort", "Comm", QString::number(c.port));
        setSetting("CommPort", "Baud", c.baud);
        ASSERT_TRUE(start({"/DEFCOM"}));
        // The text after << is evaluated only when the check fails, so messages[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(scripted->messages.empty()) << c.mode << ": " << scripted->messages[0].text.toStdString();
        const std::string log = callLog();
        const size_t init = log.find(c.init);
        ASSERT_NE(init, std::string::npos) << log;
        // If RetryNum were missing, find would return npos and this check would still hold; the
        // comparison with the speed call further down would then fail.
        EXPECT_LT(init, log.find("RetryNum(")) << log;
        EXPECT_TRUE(form->tarnex()->property("inPolling").toBool()) << "mode " << c.mode;
        EXPECT_EQ(find<QLabel>("lblInitV58ret")->text(), "0");
        const size_t speed = log.find(c.speed, init);
        ASSERT_NE(speed, std::string::npos) << log;
        EXPECT_GT(speed, log.find("RetryNum(")) << "set once the control's line is ready: " << log;
        // The control keeps its speed as an index that falls as the speed rises: 3 for 9600, 2 for
        // 19200 and 1 for 38400.
        EXPECT_EQ(form->tarnex()->property("Speed").toInt(), c.speedIndex) << "mode " << c.mode;
        form.reset();
        scripted->messages.clear();
    }
}

TEST_F(StartUp, DefcomInTheEthernetModeOffersTheIpWindowAndTheBoxConsole) {
    ASSERT_TRUE(startInMode(6));
    // Asserted first, since the button states below are those of a channel that has opened.
    ASSERT_EQ(find<QLabel>("lblInit")->text(), "2133");
    EXPECT_TRUE(find<QPushButton>("cmdIPaddress")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("cmdEtherWindow")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdSettings")->isEnabled());
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "Ethernet-TCP/IP");
}

TEST_F(StartUp, DefcomCountsOnlyAsAWholeArgument) {
    struct Case {
        QStringList line; // the program's path first
        bool opens;
    } cases[] = {
        {{"/opt/defcom-tools/moxtrel"}, false},
        {{"/opt/DEFCOM/moxtrel"}, false},
        {{"moxtrel", "/DEFCOMX"}, false},
        {{"moxtrel", "x/defcom"}, false},
        {{"moxtrel", "-v", "/DefCom"}, true},
    };
    for (const Case &c : cases) {
        // The form is built here and given the whole line, because the program's path is itself
        // under test: "/opt/DEFCOM/moxtrel" contains the switch but must not count as it.
        form = std::make_unique<console::MainForm>();
        ASSERT_TRUE(form->startUp(c.line));
        EXPECT_EQ(form->state().AutoOpen, c.opens) << c.line.join(' ').toStdString();
        form.reset();
    }
}

TEST_F(StartUp, ShutdownWritesTheSessionAndLeavesTheEthernetAddressAlone) {
    ASSERT_TRUE(start());
    find<QLineEdit>("txtSetTerm")->setText("17");
    // Destroying the form runs the shutdown, which saves the session and closes both libraries'
    // lines. The settings and the log are complete only after it.
    form.reset();
    EXPECT_EQ(setting("CommPort", "OptMode"), "1");
    EXPECT_EQ(setting("CommPort", "TermNumb"), "17");
    EXPECT_EQ(setting("Tarnex", "MonitorOnOff"), "0");
    EXPECT_EQ(setting("Tarnex", "OpenRun"), "0");
    // Nothing was stored for the address beforehand, and shutdown must not add an entry of its
    // own.
    EXPECT_EQ(setting("Ethernet", "IPaddr"), std::nullopt);
    EXPECT_NE(callLog().find("ExitCOMM()"), std::string::npos);
    EXPECT_NE(callLog().find("ResetV58()"), std::string::npos);
}

// For tests that point the process-wide library object at another file. That object outlives the
// test, so TearDown reopens it before the fixture's own cleaning up; otherwise later tests would
// run with the library chosen here.
class LibraryFile : public ConsoleFixture {
protected:
    void TearDown() override {
        linklibs::Dorvc::instance().library().reopenAs("");
        ConsoleFixture::TearDown();
    }
};

TEST_F(LibraryFile, EndsWithTheCriticalErrorAndCreatesNoSettingsFile) {
    linklibs::Dorvc::instance().library().reopenAs(path("nowhere/libdorvc.so").toStdString());
    EXPECT_FALSE(start());
    // Ends the test on any other count, as the lines below index the first message.
    ASSERT_EQ(scripted->messages.size(), 1u);
    // The caption as callers know it, then the path looked at and the loader's reason.
    EXPECT_EQ(scripted->messages[0].text,
              "  DORVC.DLL not found !  \n\n" + path("nowhere/libdorvc.so") +
                  ": cannot open shared object file: No such file or directory");
    EXPECT_EQ(scripted->messages[0].title, "Critical Error");
    EXPECT_EQ(scripted->messages[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(scripted->beeps, 1);
    // An ordinary shutdown saves the session. After a failed start the same reset must leave no
    // file behind.
    form.reset();
    EXPECT_FALSE(QFile::exists(console::settingsFilePath()));
}

// A file that exists but is no library is reported twice, in the message box and on standard
// error, both with the path and the loader's reason. A path with no file behind it gives the box
// alone.
TEST_F(LibraryFile, FileThatDoesNotLoadKeepsTheMessageAndTellsWhyOnStandardError) {
    const QString broken = path("libdorvc.so");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x')); // long enough for the loader to read a header
    }
    linklibs::Dorvc::instance().library().reopenAs(broken.toStdString());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(scripted->messages.size(), 1u);
    const QString said = scripted->messages[0].text;
    EXPECT_TRUE(said.startsWith("  DORVC.DLL not found !  \n\n" + broken + ": ")) << said.toStdString();
    EXPECT_TRUE(said.contains("ELF")) << "the loader's reason: " << said.toStdString();
    EXPECT_NE(err.find("moxtrel: DORVC.DLL cannot be loaded: " + broken.toStdString() + ": "), std::string::npos)
        << err;
    EXPECT_NE(err.find("ELF"), std::string::npos) << "the loader's reason: " << err;

    // A file that is not there at all is just not found.
    linklibs::Dorvc::instance().library().reopenAs(path("nowhere/libdorvc.so").toStdString());
    // Capturing starts before the old form goes, so its shutdown has to be silent as well as the
    // second start.
    testing::internal::CaptureStderr();
    form.reset();
    EXPECT_FALSE(start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LibraryFile, ALibraryThatForgetsTheZeroIsReadOnlyToTheBufferEnd) {
    // This library fills every version buffer completely, zero included.
    linklibs::Dorvc::instance().library().reopenAs(FAULTY_LIBRARY);
    ASSERT_TRUE(start());
    // Each version text must stop after 17 characters, where the buffer ends. Reading on until a
    // zero turned up would run into whatever lies behind it.
    EXPECT_EQ(find<QLabel>("lblVersionP")->text(), "DORVC.DLL r." + QString(17, 'X'));
    EXPECT_EQ(find<QLabel>("lblVersionN")->text(), "VEL58C.DLL r." + QString(17, 'X'));
}

TEST(WithoutADisplay, TheProgramSaysWhatIsMissingAndEndsWithOne) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/moxtrel");
    ASSERT_TRUE(QFileInfo::exists(program));
    struct Case {
        const char *display; // nullptr: not set at all
        const char *says;
    } cases[] = {{nullptr, "DISPLAY is not set"}, {":4711", "cannot open the display \":4711\""}};
    for (const Case &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Any of these, inherited from the test run, could give the program a display or a
        // platform that needs none, and it would start instead of failing.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(program, {});
        ASSERT_TRUE(run.waitForFinished(20000));
        const QString said = QString::fromLocal8Bit(run.readAllStandardError());
        // Left to itself, Qt ends a program that finds no usable platform with an abort and advice
        // about reinstalling. The exit status, the code 1 and the absence of that advice show that
        // the program answered first.
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("xvfb-run"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("Reinstalling"))) << said.toStdString();
    }
}

