// Command scripts started with F3 in the command box, on a PC clock fixed at Monday
// 14 December 2026, 09:05:07; and the same runner without a window.
#include "consolefixture.h"

#include "app/headless.h"
#include "linklibs/binding.h"
#include "state/settings.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::ConsoleFixture;
using testsupport::occurrences;

namespace {

// The tests count on these contents: DIR lists four files for terminal 1, the three here and CFGS.
// The names end in the year's last digit, month and day, so 61214 is the clock's 14 December 2026
// and 61213 the day before. Adding or renaming a file changes the #ALL counts and the order of
// viewed titles below.
const char *const kWorld = "terminal 1\n"
                           "file A PRE61214\n|08:01;00417;IN\n|12:30;00417;OUT\n"
                           "file A PFC61213\n|07:58;00417;IN\n"
                           "file A PFC61214\n|09:00;00932;IN\n"
                           "terminal 2\n"
                           "terminal 5\n";

// A test starts the window, hands rows to runWithF3 and then reads what came of them: the
// simulator's call log, the scripted desktop's messages and modals, and the window's labels and
// lists. Clock and world are in place before the window starts.
class Scripts : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        clock.emplace(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
        ASSERT_EQ(ostrelsim_load_world_text(kWorld), 0);
    }
    void TearDown() override {
        // The clock object goes last, so the base is taken down while it still exists.
        ConsoleFixture::TearDown();
        clock.reset();
    }
    std::optional<platform::FixedPcClock> clock; // the PC's clock as the rows see it
    // DORV mode, channel opened at start-up: commands go to terminal 1.
    void startDirect() {
        // ASSERT_ macros return without a value, so they fit in void helpers such as this one;
        // writeScript returns a path and has to use EXPECT_TRUE.
        ASSERT_TRUE(startInMode(3));
        ASSERT_EQ(text("lblInit"), "3F8");
        forgetStartUp();
    }
    // Comparisons with the whole log or the whole message list hold only if start-up and earlier
    // scripts have left nothing in them. The file requests and the window's labels are not reset,
    // so an lblSend value carries over into the next script.
    void forgetStartUp() {
        clearLog();
        scripted->messages.clear();
        scripted->modals.clear();
        scripted->beeps = 0;
    }
    // Without a name, successive scripts in one test go to the same run.opx, each replacing the
    // one before.
    QString writeScript(const QByteArray &rows, const QString &name = QStringLiteral("run.opx")) {
        EXPECT_TRUE(testsupport::writeBytes(path(name), rows));
        return path(name);
    }
    QComboBox *box() { return find<QComboBox>("cmbSend"); }
    // The operator presses F3 in the command box and picks the script.
    void runWithF3(const QByteArray &rows) {
        // The answer is queued before the key press because the dialog asks for it during the
        // press. The script has to be finished when runWithF3 returns: the tests check its results
        // at once, without waiting.
        scripted->chooseFiles({writeScript(rows)});
        pressF3(box());
    }
    void pressF3(QWidget *w) { testsupport::pressKeyIn(w, Qt::Key_F3); }
    QStringList messages() {
        QStringList texts;
        for (const auto &m : scripted->messages)
            texts << m.text;
        return texts;
    }
    QStringList viewed() {
        QStringList titles;
        for (const auto &m : scripted->modals)
            titles << m.title;
        return titles;
    }
};

TEST_F(Scripts, F3InTheCommandBoxAsksForTheScriptAndNowhereElse) {
    startDirect();
    pressF3(find<QLineEdit>("txtPattern"));
    EXPECT_TRUE(scripted->fileRequests.empty());

    // No file has been queued with chooseFiles, so the dialog returns none; nothing may be sent or
    // reported then.
    pressF3(box()); // cancelled
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    // r refers into the request list, so it is read before runWithF3 below adds another request.
    const platform::FileDialogRequest &r = scripted->fileRequests[0];
    EXPECT_EQ(r.title, "LoadOPX Dialog");
    ASSERT_EQ(r.filters.size(), 3);
    EXPECT_EQ(r.filters[0].first, "OPX file (*.opx)");
    EXPECT_EQ(r.filters[2].first, "All files (*.*)");
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(callLog(), "");

    runWithF3("ECHO one\n");
    EXPECT_TRUE(callLog().find("SendCommand(\"ECHO one\") = 0") != std::string::npos) << callLog();
    EXPECT_EQ(find<QListWidget>("lstReply")->item(0)->text(), "one");
}

TEST_F(Scripts, CommentsAndSkippedRowsRunToTheEndSilently) {
    startDirect();
    // Rows starting with ; or @ are passed over, also when blanks come before the ;. The other two
    // go out trimmed: "  SPACE  " is sent as "SPACE". The final line break starts no further row;
    // a blank row would be sent and refused.
    runWithF3("; header\r\n   ;indented\r\n@E 1\r\n@MEM 0100\r\nECHO a b\r\n  SPACE  \r\n");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(occurrences(callLog(), "SendCommand("), 2u) << callLog();
    EXPECT_NE(callLog().find("SendCommand(\"ECHO a b\") = 0"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SendCommand(\"SPACE\") = 0"), std::string::npos) << callLog();
}

TEST_F(Scripts, FailedRowIsReportedWithItsNumberAndEndsTheScript) {
    startDirect();
    // Rows are numbered from 1 and passed-over rows count, so two comments make the blank row
    // number 3 and, in the second script, four comments make BOGUS number 5.
    runWithF3(";1\n;2\n\n@3\nBOGUS\nECHO never\n");
    // Row 3 is a blank line, sent as an empty command: the simulated terminal refuses it.
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 3 ]"});
    EXPECT_NE(callLog().find("SendCommand(\"\") = -1"), std::string::npos) << callLog();
    EXPECT_EQ(callLog().find("BOGUS"), std::string::npos);

    forgetStartUp();
    runWithF3(";1\n;2\n;3\n;4\nBOGUS\nECHO never\n");
    // ASSERT, because the next line indexes the first message.
    ASSERT_EQ(messages(), QStringList{"Error on executing script: [row: 5 ]"});
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(callLog().find("never"), std::string::npos);
}

TEST_F(Scripts, DatedNamesOnTheFourteenthOfDecember) {
    startDirect();
    // % stands for the clock's date as last year digit, month and day, and %-1 for the day before:
    // PRE% is PRE61214 and PFC%-1 is PFC61213. %-0 is refused before any call is made, which fails
    // row 3 and keeps the ECHO from running.
    runWithF3("TYPE PRE%\nDEL PFC%-1\nDEL PRE%-0\nECHO never\n");
    EXPECT_EQ(viewed(), QStringList{"View File:PRE61214"});
    EXPECT_TRUE(form->state().ViewBuffer.startsWith("08:01;00417;IN\r\n12:30;00417;OUT"));
    EXPECT_NE(callLog().find("ViewFile(\"PRE61214\", 2048) = "), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("DeleFile(\"PFC61213\") = 0"), std::string::npos) << callLog();
    EXPECT_EQ(text("lblDeleFile"), "0");
    EXPECT_EQ(text("lblDeleName"), "") << "the deleted file is no target any more";
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 3 ]"});
    EXPECT_EQ(occurrences(callLog(), "\n"), 2u) << "nothing sent for row 3: " << callLog();
}

TEST_F(Scripts, ClockRowsSendTheThirteenDigitsAndPercentRowsFollowTheSendLabel) {
    startDirect();
    // DATE and TIME with % send the same command, date and time together, and the rest of the TIME
    // row is ignored. The digits are 2 for Monday, then 261214 and 090507. Monday is 1 in the
    // clock texts of setuprules_test.cpp, so the two forms cannot share a weekday digit.
    runWithF3("DATE %\nTIME % whatever\nECHO 50%\n");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(occurrences(callLog(), "SendCommand(\"DATE 2261214090507\") = 0"), 2u) << callLog();
    EXPECT_EQ(occurrences(callLog(), "SendCommand("), 2u) << "ECHO 50% sends nothing";

    // The same rows after a failed command: the outcome is the label's, unchanged.
    find<QLabel>("lblSend")->setText("-1");
    forgetStartUp();
    runWithF3("ECHO 50%\n");
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 1 ]"});
    EXPECT_EQ(callLog(), "");
}

TEST_F(Scripts, DatedFileRowsTakeTheirOwnViewOrDeleteResult) {
    startDirect();
    struct Row {
        const char *row;
        const char *sendLabel; // left by an earlier command: no part of the outcome
        const char *failing;   // the call made to fail, if any
        bool succeeds;
    };
    // The label is set against the expected outcome, so a row judged by lblSend would show up
    // here. The order matters: the failed DEL leaves PFC61214 in place for the last row to delete.
    const Row rows[] = {
        {"TYPE PRE%", "-1", nullptr, true},
        {"TYPE PFC%", "0", "ViewFile", false},
        {"DEL PFC%", "0", "DeleFile", false},
        {"DEL PFC%", "-1", nullptr, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.row) + (r.failing ? " failing" : ""));
        forgetStartUp();
        find<QLabel>("lblSend")->setText(r.sendLabel);
        // One result is queued for the next call of that name. The row makes that call itself, so
        // nothing is left over for the next pass.
        if (r.failing)
            ostrelsim_fail_next(r.failing, -1);
        runWithF3(QByteArray(r.row) + "\n");
        EXPECT_EQ(messages().isEmpty(), r.succeeds) << messages().join('|').toStdString();
    }
    runWithF3("DIR\n");
    auto *list = find<QListWidget>("lstListFiles");
    // A list line holds more than the name, so the match is on its start.
    EXPECT_TRUE(list->findItems("PFC61214", Qt::MatchStartsWith).isEmpty()) << "deleted by the last row";
    EXPECT_FALSE(list->findItems("PFC61213", Qt::MatchStartsWith).isEmpty());
}

TEST_F(Scripts, ListThenTypeAllShowsEveryFileInTurn) {
    startDirect();
    // #ALL goes through the names in the window's file list, which DIR fills, and does not ask the
    // terminal for them. Before the first DIR the list is empty and the row fails; the later
    // scripts in this test run on the list left by that DIR.
    runWithF3("TYPE #ALL\n");
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 1 ]"}) << "an empty list fails";

    forgetStartUp();
    runWithF3("DIR\nTYPE #ALL\n");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    // Names are the list lines' first 8 characters, trailing blanks and all.
    EXPECT_EQ(viewed(), (QStringList{"View File:CFGS    ", "View File:PRE61214", "View File:PFC61213",
                                     "View File:PFC61214"}));

    // The second file cannot be viewed: the loop stops, and the first one shown makes it a success.
    forgetStartUp();
    // Queued results are used in order: 0 lets the view of CFGS succeed and -1 fails the one of
    // PRE61214.
    ostrelsim_fail_next("ViewFile", 0);
    ostrelsim_fail_next("ViewFile", -1);
    runWithF3("TYPE #ALL\n");
    EXPECT_EQ(viewed().size(), 1);
    EXPECT_TRUE(messages().isEmpty());

    // Any other word goes out as a command per file; the last file decides.
    forgetStartUp();
    // The -1 meets the first file, CFGS, and the calls after it go through as usual. Unlike TYPE,
    // which stops at a failure, this loop goes on to the last name.
    ostrelsim_fail_next("SendCommand", -1);
    runWithF3("ECHO #ALL\n");
    EXPECT_EQ(occurrences(callLog(), "SendCommand(\"ECHO "), 4u) << callLog();
    EXPECT_NE(callLog().find("SendCommand(\"ECHO CFGS    \") = -1"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SendCommand(\"ECHO PFC61214\") = 0"), std::string::npos) << callLog();
    EXPECT_TRUE(messages().isEmpty());

    // Earlier files succeed and the last one fails: the row fails, after every file was tried.
    forgetStartUp();
    // Four codes for four files in list order, so the -1 falls on PFC61214.
    for (int32_t code : {0, 0, 0, -1})
        ostrelsim_fail_next("SendCommand", code);
    runWithF3("ECHO #ALL\n");
    EXPECT_EQ(occurrences(callLog(), "SendCommand(\"ECHO "), 4u) << callLog();
    EXPECT_NE(callLog().find("SendCommand(\"ECHO PFC61214\") = -1"), std::string::npos) << callLog();
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 1 ]"});
}

TEST_F(Scripts, MonitorModeRowsGoBySendMsgToTheSelectedTerminalAndTakeItsResult) {
    // The setting is written before the window starts, then the two clicks switch monitoring on;
    // the button cmVel58 being shown is the sign that it worked.
    setSetting("CommPort", "OptMode", "1");
    ASSERT_TRUE(start());
    QTest::mouseClick(find<QPushButton>("cmdInitV58"), Qt::LeftButton);
    QTest::mouseClick(find<QWidget>("chkMonitor"), Qt::LeftButton);
    ASSERT_FALSE(find<QPushButton>("cmVel58")->isHidden());
    // The operator selects terminal 1; the hidden panel's box still names 2.
    find<QLineEdit>("txtAddrV58Term")->setText("2");
    auto *address = find<QLineEdit>("txtSetTerm");
    // Selecting the old text makes the typed 1 replace it; otherwise the digit would be added to
    // what the box holds.
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, "1");
    ASSERT_EQ(address->text(), "1");
    forgetStartUp();
    find<QLabel>("lblSend")->setText("-1");
    runWithF3("PING\nECHO x\n");
    // The whole log is compared, so no SendCommand may slip in. The address 1 shows that
    // txtSetTerm was used and not the 2 in txtAddrV58Term.
    EXPECT_EQ(callLog(), "SendMsg(1, \"PING\") = 0\nSendMsg(1, \"ECHO x\") = 0\n");
    EXPECT_EQ(text("lblSend"), "0");
    EXPECT_TRUE(messages().isEmpty()) << "each row's own result, not the label's earlier -1";

    forgetStartUp();
    // The first row passes, the second fails and ends the script. The label follows the last row
    // sent, so it is back at -1.
    ostrelsim_fail_next("SendMsg", 0);
    ostrelsim_fail_next("SendMsg", -1);
    runWithF3("ECHO a\nECHO b\nECHO never\n");
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 2 ]"});
    EXPECT_EQ(text("lblSend"), "-1");
    EXPECT_EQ(callLog().find("never"), std::string::npos);
}

TEST_F(Scripts, WithAutoGetRespTickedRowsStillGoBySendCommand) {
    startDirect();
    // chkAutoCom is shown after a press on cmdSetTerm, and ticking it hides cmdSend. Script rows
    // have to go out although that button is hidden.
    QTest::mouseClick(find<QPushButton>("cmdSetTerm"), Qt::LeftButton);
    auto *autoCom = find<QWidget>("chkAutoCom");
    ASSERT_FALSE(autoCom->isHidden());
    // The click goes near the left edge, where a check box draws its square; the middle of a wide
    // widget can lie beyond the caption and miss.
    QTest::mouseClick(autoCom, Qt::LeftButton, {}, QPoint(8, autoCom->height() / 2));
    ASSERT_TRUE(find<QPushButton>("cmdSend")->isHidden());
    forgetStartUp();
    runWithF3("ECHO hi\n");
    EXPECT_EQ(callLog(), "SendCommand(\"ECHO hi\") = 0\n");
    EXPECT_EQ(replyLog(), QStringList{"hi"});
    EXPECT_TRUE(messages().isEmpty());

    forgetStartUp();
    ostrelsim_fail_next("SendCommand", -1);
    runWithF3("ECHO hi\n");
    EXPECT_EQ(messages(), QStringList{"Error on executing script: [row: 1 ]"});
}

TEST_F(Scripts, UnreadableScriptIsReported) {
    startDirect();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("rig.fifo")).constData(), 0600), 0);
    // The window reads files only: a FIFO, a device or its own standard input would hang it.
    const struct {
        QString name;
        QString why;
    } cases[] = {
        {path("missing.opx"), "No such file or directory"},
        {path("rig.fifo"), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {"/dev/stdin", "is not a regular file"},
    };
    // Its standard input a pipe, whatever the test was started with (a terminal, a file, none).
    struct PipeAsInput {
        PipeAsInput() {
            // dup gives -1 if descriptor 0 is closed. pipe then takes the lowest free numbers, so
            // its read end can be 0 itself, and dup2(0, 0) changes nothing.
            saved = ::dup(0);
            if (::pipe(ends) == 0) {
                ::dup2(ends[0], 0);
                ::close(ends[1]); // read by mistake, it ends at once instead of hanging the test
            }
        }
        // Descriptor 0 goes back to what it was: the saved one, or closed if there was none.
        ~PipeAsInput() {
            if (saved >= 0) {
                ::dup2(saved, 0);
                ::close(saved);
            } else {
                ::close(0);
            }
            // A read end that was 0 itself has already been closed by the branch above.
            if (ends[0] != 0)
                ::close(ends[0]);
        }
        int saved = -1;
        int ends[2] = {-1, -1};
    } input;
    // The initial -1 is still there if pipe failed; /dev/stdin would then be whatever the test was
    // started with.
    ASSERT_GE(input.ends[0], 0);
    for (const auto &c : cases) {
        scripted->messages.clear();
        scripted->chooseFiles({c.name});
        pressF3(box());
        // ASSERT again guards the index below. That check looks at the start of the message, so
        // more text may follow the reason.
        ASSERT_EQ(messages().size(), 1) << c.name.toStdString();
        EXPECT_TRUE(messages()[0].startsWith("Cannot read the script " + c.name + ": " + c.why))
            << messages()[0].toStdString();
    }
    EXPECT_EQ(callLog(), "");
}

// ---- without a window --------------------------------------------------------------------------

class HeadlessScripts : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(kWorld), 0);
        // The runner has no window to choose a mode in, so it comes from the settings; 3 is the
        // mode startDirect uses. No clock is fixed in this fixture, so rows with % would follow
        // the real date.
        setSetting("CommPort", "OptMode", "3");
    }
    // Runs in this process; returns the exit code, fills out and err.
    int run(const QByteArray &rows) {
        QFile script(path("rig.opx"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(rows);
        // QFile buffers its writes; closing it puts the rows into the file before the runner opens
        // it.
        script.close();
        return runNamed(QFile::encodeName(script.fileName()));
    }
    int runNamed(const QByteArray &name) {
        // Temporary files take the place of the output and error streams, so a run's text can be
        // checked apart from the test's own. readAll closes them, and each run replaces out and
        // err.
        std::FILE *o = std::tmpfile();
        std::FILE *e = std::tmpfile();
        const int code = console::runScriptHeadless(name, o, e);
        out = readAll(o);
        err = readAll(e);
        return code;
    }
    static std::string readAll(std::FILE *f) {
        std::string text;
        // The stream has just been written to, so it must be rewound before it can be read from
        // its start.
        std::rewind(f);
        // c is an int so that EOF differs from a byte of value 0xff.
        for (int c; (c = std::fgetc(f)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }
    std::string out;
    std::string err;
};

TEST_F(HeadlessScripts, RepliesAndViewedFilesGoToOutputWithoutAWindow) {
    EXPECT_EQ(run("; rig\nECHO first\nTYPE PFC61213 \nDIR\nTYPE #ALL\nMEM 0100\n"), 0) << err;
    EXPECT_EQ(err, "");
    // rfind with position 0 can match at the start and nowhere else, so this tests a prefix.
    EXPECT_EQ(out.rfind("first\n", 0), 0u) << out;
    EXPECT_NE(out.find("07:58;00417;IN\n"), std::string::npos) << out; // the TYPE #ALL viewer
    EXPECT_NE(out.find("Par  0=0\nPar  1=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("MEM 0100 "), std::string::npos) << out;
    // The window's ViewBuffer has CR LF between the same kind of lines; on the output the CR must
    // be gone.
    EXPECT_EQ(out.find('\r'), std::string::npos) << "text lines end with LF";
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_FALSE(setting("Tarnex", "MonitorOnOff")) << "the closing settings are not written";
    EXPECT_FALSE(setting("CommPort", "TermNumb"));
}

TEST_F(HeadlessScripts, FailedRowAndUnreadableScriptGiveTheirCodes) {
    // The exit code is 0 for a script that ran to its end, 2 for a failed row and 1 if the script
    // cannot be read. The failed command's result line goes to the output, the row number to the
    // error stream.
    EXPECT_EQ(run("ECHO a\nBOGUS\nECHO b\n"), 2);
    EXPECT_EQ(out, "a\nSendCommand(BOGUS) -1: Command not recognised\n");
    EXPECT_EQ(err, "Error on executing script: [row: 2 ]\n");

    // The run above has filled the call log, and the last check wants no InitCOMM in it.
    clearLog();
    std::FILE *o = std::tmpfile();
    std::FILE *e = std::tmpfile();
    EXPECT_EQ(console::runScriptHeadless(path("none.opx"), o, e), 1);
    EXPECT_EQ(readAll(o), "");
    EXPECT_NE(readAll(e).find("moxtrel: cannot read the script " + path("none.opx").toStdString()),
              std::string::npos);
    EXPECT_EQ(callLog().find("InitCOMM"), std::string::npos) << "nothing opened for a script that cannot be read";
}

TEST_F(HeadlessScripts, LinkLibraryThatDoesNotLoadIsToldOnTheRunsErrorStreamWithItsNameEscaped) {
    // A file the loader refuses, at a path with an escape in it.
    const QString broken = path("lib\x1b[2Jdorvc.so");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // The library binding is one object shared by the whole test program, so the broken path is
    // replaced again before the first check. Stderr is captured in between to see whether a
    // message goes to the process's own stream instead of the run's.
    linklibs::Dorvc::instance().library().reopenAs(broken.toStdString());
    testing::internal::CaptureStderr();
    const int code = run("ECHO a\n");
    const std::string stray = testing::internal::GetCapturedStderr();
    linklibs::Dorvc::instance().library().reopenAs("");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(stray, "") << "the run's messages go to its own error stream";
    EXPECT_NE(err.find("moxtrel: DORVC.DLL cannot be loaded: "), std::string::npos) << err;
    EXPECT_NE(err.find("moxtrel: Critical Error: DORVC.DLL not found !"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "the path's escape byte shows as an escape: " << err;
    EXPECT_NE(err.find("\\x1b[2Jdorvc.so"), std::string::npos) << err;
}

TEST_F(HeadlessScripts, MonitorModeRowsThatAreNotDeliveredFailTheRun) {
    // These settings bring up without clicks what the window test above reaches with them:
    // monitoring on, terminal 1 selected.
    setSetting("CommPort", "OptMode", "1");
    setSetting("CommPort", "TermNumb", "1");
    setSetting("Tarnex", "MonitorOnOff", "1");
    for (int i = 0; i < 3; ++i)
        ostrelsim_fail_next("SendMsg", -1);
    EXPECT_EQ(run("ECHO a\nECHO b\nECHO c\n"), 2);
    EXPECT_NE(err.find("Error on executing script: [row: 1 ]\n"), std::string::npos) << err;
    EXPECT_NE(callLog().find("SendMsg(1, \"ECHO a\") = -1"), std::string::npos) << callLog();
    EXPECT_EQ(callLog().find("SendCommand("), std::string::npos) << callLog();
}

// The program itself, with no display of any kind: copied beside its own settings file.
TEST(HeadlessProgram, TwentyRowScriptRunsWithoutADisplayAndEnds) {
    testsupport::ProgramCopy copy("[CommPort]\r\nOptMode=3\r\n");
    // The comment is row 1, so starting the loop at 2 makes each echoed number the number of its
    // row, up to 20.
    QByteArray rows = "; twenty rows against the simulated line\n";
    for (int i = 2; i <= 20; ++i)
        rows += "ECHO row " + QByteArray::number(i) + "\n";
    const QString script = copy.write(QStringLiteral("rig.opx"), rows);
    const QString failing = copy.write(QStringLiteral("bad.opx"), "ECHO ok\nECHO ok\nBOGUS\n");
    const QTemporaryDir &dir = copy.dir;
    const QString &program = copy.program;
    const QProcessEnvironment &env = copy.environment;
    auto runProgram = [&](const QString &file, QByteArray &out, QByteArray &err, const QByteArray &input = {}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(program, {QStringLiteral("--script"), file});
        // Closing the write channel gives the program its end of file; without it a script read
        // from /dev/stdin would not end.
        if (!input.isEmpty()) { // as from "cat rig.opx | moxtrel --script /dev/stdin"
            p.waitForStarted();
            p.write(input);
            p.closeWriteChannel();
        }
        EXPECT_TRUE(p.waitForFinished(30000)) << "the run ends by itself";
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        // A crash gives -1, which none of the expected codes equals.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray out, err;
    EXPECT_EQ(runProgram(script, out, err), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("row 2\nrow 3\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("row 20\n")) << out.toStdString();
    // Here a pipe behind /dev/stdin is accepted as a script; the window refuses the same name.
    EXPECT_EQ(runProgram(QStringLiteral("/dev/stdin"), out, err, rows), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("row 2\nrow 3\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("row 20\n")) << out.toStdString();

    EXPECT_EQ(runProgram(failing, out, err), 2);
    EXPECT_EQ(out, "ok\nok\nSendCommand(BOGUS) -1: Command not recognised\n");

    // No window system is touched at all: a platform that does not exist is never looked for.
    QProcessEnvironment noPlatform = env;
    // Qt aborts a program whose platform plugin it cannot find, so exit code 0 shows that none was
    // asked for.
    noPlatform.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    {
        QProcess p;
        p.setProcessEnvironment(noPlatform);
        p.setWorkingDirectory(dir.path());
        p.start(program, {QStringLiteral("--script"), script});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().endsWith("row 20\n"));
    }
    // err still holds the output of the failing run: the block above uses a process of its own and
    // leaves err alone.
    EXPECT_TRUE(err.contains("Error on executing script: [row: 3 ]\n")) << err.toStdString();

    EXPECT_EQ(runProgram(dir.filePath(QStringLiteral("missing.opx")), out, err), 1);
    EXPECT_TRUE(err.contains("moxtrel: cannot read the script")) << err.toStdString();
}

// ---- scripts from outside, as an outsider hands them over ---------------------------------------

TEST_F(HeadlessScripts, ScriptsThatAreNoFilesEndAtOnceWithCodeOne) {
    // A write to a FIFO whose reader has gone raises SIGPIPE, which would end the whole test
    // program; with the signal ignored the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray fifo = QFile::encodeName(path("rig.fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    {
        std::ofstream sparse(path("big.opx").toStdString());
    }
    // 2 GiB is 128 times the limit of 16777216 bytes. Only the size is set, no data is written.
    std::filesystem::resize_file(path("big.opx").toStdString(), 2ull << 30);
    // A writer that sends one script as soon as someone opens the FIFO.
    std::thread writer([&] {
        // This open waits until a reader opens the FIFO.
        const int fd = ::open(fifo.constData(), O_WRONLY);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(fd, "ECHO a\n", 7);
            ::close(fd);
        }
    });
    const struct {
        QByteArray name;
        const char *why;
    } cases[] = {
        {fifo, "is not a regular file"},       // first with the writer waiting, then without
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {QFile::encodeName(path("big.opx")), "is larger than 16777216 bytes"},
        {QFile::encodeName(path("none.opx")), "No such file or directory"},
    };
    for (const auto &c : cases) {
        clearLog();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(runNamed(c.name), 1) << c.name.toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.name.toStdString();
        EXPECT_EQ(err, "moxtrel: cannot read the script " + c.name.toStdString() + ": " + c.why + "\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(callLog().find("InitCOMM"), std::string::npos) << "nothing opened";
    }
    // Should the writer still wait, a reader lets it go.
    const int release = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(release);
}

TEST_F(HeadlessScripts, PipeHandedOverRunsEachRowAsItArrives) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    bool firstRanBeforeTheEnd = false;
    std::thread writer([&] {
        // The CR may be the first half of a CR LF, yet the row must run without waiting for the
        // next byte. The LF sent later belongs to the same row end: taken as a blank row, it would
        // be sent as an empty command and fail the script.
        [[maybe_unused]] ssize_t n = ::write(ends[1], "ECHO first\r", 11);
        // The next row is sent only once the first has gone out to the terminal.
        for (int i = 0; i < 500 && !firstRanBeforeTheEnd; ++i) {
            firstRanBeforeTheEnd = callLog().find("ECHO first") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        n = ::write(ends[1], "\nECHO second", 12);
        ::close(ends[1]);
    });
    const int code = runNamed("/dev/fd/" + QByteArray::number(ends[0]));
    // The flag is set in the writer thread, so it is read after the join.
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(code, 0) << err;
    EXPECT_TRUE(firstRanBeforeTheEnd);
    EXPECT_EQ(out, "first\nsecond\n");
}

TEST_F(HeadlessScripts, LoneCrEndsARowAndANulFailsItsRowWithAMessage) {
    // The last row has no line end and still runs.
    EXPECT_EQ(run("ECHO a\rECHO b\rECHO c"), 0) << err;
    EXPECT_EQ(out, "a\nb\nc\n");

    clearLog();
    // The length is given because a QByteArray made from the bare literal would stop at the NUL;
    // 27 bytes reach through "ECHO c".
    EXPECT_EQ(run(QByteArray("ECHO a\nECHO b\0 DEL *\nECHO c\n", 27)), 2);
    EXPECT_EQ(out, "a\n");
    EXPECT_EQ(err, "Error on executing script: [row: 2 ]: the row holds a NUL byte\n");
    EXPECT_EQ(callLog().find("ECHO b"), std::string::npos) << "no part of the row is sent";
}

TEST_F(HeadlessScripts, ScriptNamedWithBytesThatAreNoUtf8RunsAndIsNamedAsGiven) {
    // The name is put together from bytes, since \xff is not valid UTF-8 and might not survive a
    // QString. The same name with an x added does not exist, so the second run shows how such a
    // name is printed.
    const QByteArray name = QFile::encodeName(dir.path()) + "/r\xff\x1b" "ig.opx";
    std::ofstream(name.toStdString()) << "ECHO ok\n";
    EXPECT_EQ(runNamed(name), 0) << err;
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(runNamed(name + "x"), 1);
    EXPECT_NE(err.find("/r\\xff\\x1big.opxx: No such file"), std::string::npos) << err;
}

// A terminal's file and a reply hold escape sequences that would retitle and clear the
// operator's terminal.
TEST_F(HeadlessScripts, TerminalBytesReachTheOutputAsVisibleEscapesOneReplyPerLine) {
    // In the second record 0xe9 is é in Latin-1 and comes out as UTF-8, c3 a9, while 0x9b is a
    // control code and is printed as \x9b. The line breaks between records stay real ones. The
    // literal is split before "1m" because the hex escape would otherwise take in the 1.
    ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"
                                        "file A TRAP\n|\x1b]0;owned\x07\x1b[2J\n|caf\xe9\x9b" "1m\n"),
              0);
    EXPECT_EQ(run("DIR\nTYPE #ALL\nECHO one\x1b[2Jtwo\n"), 0) << err;
    EXPECT_NE(out.find("\\x1b]0;owned\\x07\\x1b[2J\ncaf\xc3\xa9\\x9b" "1m\n"), std::string::npos) << out;
    EXPECT_NE(out.find("one\\x1b[2Jtwo\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST_F(HeadlessScripts, SettingsFileIsNeverWrittenNorCreated) {
    QFile ini(console::settingsFilePath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The spellings 07 and 002 and the blank before the address could change if the run wrote its
    // values back, and the byte comparison would show it.
    ini.write("[CommPort]\r\nOptMode=3\r\n[TimeOut]\r\nRs232=07\r\nWinSock=002\r\n[Ethernet]\r\nIPaddr= 10.0.0.9\r\n");
    ini.close();
    const std::string before = settingsFileBytes();
    EXPECT_EQ(run("ECHO a\n"), 0) << err;
    EXPECT_EQ(settingsFileBytes(), before);

    // With the file gone the run has no settings to read, and it must still end with 0.
    ASSERT_TRUE(QFile::remove(console::settingsFilePath()));
    EXPECT_EQ(run("ECHO a\n"), 0) << err;
    EXPECT_FALSE(QFile::exists(console::settingsFilePath())) << "none made in a fresh folder";
}

} // namespace
