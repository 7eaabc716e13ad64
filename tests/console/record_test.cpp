// The session's record: every kind of call the console makes, from every window and every
// path, leaves its line in the capture file; and a script run without a window leaves the
// same in its --log.
#include "setupfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>

using testsupport::SetupFixture;

namespace {

// Each test drives the windows with clicks and keys, then expectLines reads the capture file back
// from disk. The program's inner state is not consulted, so a call that works but leaves no line
// fails here.
class EveryCall : public SetupFixture {
protected:
    // Starts in `mode` with the capture to the test's file remembered in the settings file.
    void startCapturing(int mode, bool open = true) {
        // The settings have to be in place before start(), because the capture, the mode and the
        // terminal number are taken as remembered from an earlier run.
        setSetting("ReplyLog", "Capture", "1");
        setSetting("ReplyLog", "CaptureFile", capturePath());
        setSetting("CommPort", "OptMode", QString::number(mode));
        setSetting("CommPort", "TermNumb", "1");
        // With /DEFCOM the channel opens during the start, before a test's first action. Without
        // it the test presses cmdInit itself, as the mode 1 and mode 6 tests do.
        ASSERT_TRUE(start(open ? QStringList{"/DEFCOM"} : QStringList{}));
    }
    QString capturePath() const { return path("every.log"); }
    // The capture's events without their time: "T001 > ECHO hi".
    QStringList events() const {
        // The first run of non-blanks is the time and stays outside the group. What follows must
        // be T, three more non-blanks and one of the four marks, so other lines, such as the empty
        // piece after the last newline, are skipped.
        static const QRegularExpression line(QStringLiteral("^\\S+ (T\\S{3} [<>!*] .*)$"));
        QStringList found;
        for (const QByteArray &raw : testsupport::fileBytes(capturePath()).split('\n'))
            if (const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw)); m.hasMatch())
                found << m.captured(1);
        return found;
    }
    void sendTyped(const QString &command) {
        auto *box = find<QComboBox>("cmbSend");
        box->setFocus();
        box->lineEdit()->clear();
        QTest::keyClicks(box, command);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void pressMain(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    // The QFile closes on return, which flushes the bytes before a caller hands the name on. The
    // check is an EXPECT because an ASSERT needs a function returning void.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Each kind of call and the line (a pattern) it must leave.
    struct Expected {
        const char *kind;
        const char *line;
    };
    void expectLines(const std::vector<Expected> &table) {
        // Read once, so the whole table is held against the same state of the file. Order and
        // repeats do not count: a row passes on one matching event anywhere in the list.
        const QStringList all = events();
        for (const Expected &e : table) {
            const QRegularExpression pattern(QLatin1String(e.line));
            // QStringList::indexOf matches a regular expression against the whole string, so a
            // pattern has to reach the event's end even where it has no closing $.
            EXPECT_TRUE(all.indexOf(pattern) >= 0) << e.kind << ": no line like " << e.line << " in\n"
                                                   << all.join('\n').toStdString();
        }
    }
};

// Shared by the mode 3 window test and the headless run. Both look for NOTE and OLD by name, and
// the window test also needs parameter 7 and the message text, so a change here has to be carried
// into their patterns.
const char *const FilesWorld = R"(terminal 1
  file A NOTE
  |hello
  file A OLD
  |gone soon
  param 7 seven
  message HELLO THERE
)";

} // namespace

TEST_F(EveryCall, EachKindOfCallOfTheWindowsLeavesItsLineInTheCapture) {
    world(FilesWorld);
    // TermNumb is set to 1, yet in mode 3 the events are expected under T000 and the selection as
    // SetTerminal 0; modes 1 and 6 give T001.
    startCapturing(3);
    sendTyped("ECHO hi");                                          // command
    find<QComboBox>("cmbSend")->setEditText("ECHO posted");
    pressMain("cmdPostCommand");                                   // post
    pressMain("cmdGetResponse");                                   // response
    pressMain("cmdGetMsgEx");                                      // message
    pressMain("cmdListFiles");                                     // file list
    auto *list = find<QListWidget>("lstListFiles");
    // Works only once cmdListFiles has filled the list. A missing name gives a null point, so
    // first() is not called on an empty result.
    auto placeOf = [list](const char *name) {
        const QList<QListWidgetItem *> found = list->findItems(QLatin1String(name), Qt::MatchStartsWith);
        EXPECT_EQ(found.size(), 1) << name;
        return found.isEmpty() ? QPoint() : list->visualItemRect(found.first()).center();
    };
    const QPoint note = placeOf("NOTE");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, note);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, note); // view
    // The scripted answer is queued before the click, because the file dialog asks for it while
    // the click is still being handled. The message answer and the script choice below follow the
    // same order.
    scripted->chooseFiles({path("note.txt")});
    pressMain("cmdRecvFile");                                      // receive
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, placeOf("OLD"));
    scripted->answerMessage(platform::MessageAnswer::Yes);
    pressMain("cmdDeleFile");                                      // delete
    // The four bytes are u, p, carriage return and line feed, which is the "4 bytes" the send row
    // looks for.
    const auto [entered, dropped] = dropFiles(find<QWidget>("cmdSendFile"), {writeFile("up.txt", "up\r\n")},
                                              Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    ASSERT_TRUE(dropped);                                          // send
    // NOTE and OLD are on drive A, so the drive changes only after the steps that use them.
    pressMain("optDrive_1");                                       // drive change
    openWith("cmdMoreFunctions", [&](QDialog &d) {                 // clock and parameters
        click(d, "cmdGetTime");
        retype(in<QLineEdit>(d, "txtGetParamNum"), "7");
        click(d, "cmdGetParam");
        d.close();
    });
    openWith("cmdDila", [&](QDialog &d) {                          // modem
        retype(in<QLineEdit>(d, "txtPhoneNumber"), "5551234");
        // No call was dialled before this, so the modem row accepts either form of the event and a
        // result of either sign.
        click(d, "cmdHangUp");
        d.close();
    });
    // The script is 17 bytes, as its start and end rows demand: 13 for "ECHO row one" with its
    // newline and 4 for "DIR" with its own. The DIR row is expected as a ListFiles event, not as a
    // sent command.
    const QString script = writeFile("rows.opx", "ECHO row one\nDIR\n");
    scripted->chooseFiles({script});
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);       // script rows
    pressMain("cmdExit");                                          // channel close

    // A result written as \d+ admits no minus sign, so a call that returned -1 fails its row even
    // though it left a line.
    expectLines({
        {"channel open", "^T000 \\* InitCOMM mode 3 result \\d+$"},
        {"terminal", "^T000 \\* SetTerminal 0 result 0$"},
        {"command", "^T000 > ECHO hi$"},
        {"command's reply", "^T000 < hi$"},
        {"post", "^T000 > ECHO posted$"},
        {"response", "^T000 < posted$"},
        {"message", "^T000 < HELLO THERE$"},
        {"file list", "^T000 \\* ListFiles result \\d+$"},
        {"view", "^T000 \\* ViewFile NOTE result \\d+$"},
        {"receive", "^T000 \\* RecvFile start NOTE -> .*note\\.txt$"},
        {"receive's end", "^T000 \\* RecvFile end NOTE -> .*note\\.txt \\d+ bytes result \\d+ in .* s$"},
        {"delete", "^T000 \\* DeleFile OLD result 0$"},
        {"send", "^T000 \\* SendFile end .*up\\.txt -> up\\.txt 4 bytes result \\d+ in .* s$"},
        {"drive change", "^T000 \\* ChgDrv B result 0$"},
        {"clock", "^T000 \\* GetTime result 0$"},
        {"parameter", "^T000 \\* GetParameter 7 result 0$"},
        {"modem", "^T000 (\\* HangUp result -?\\d+|! HangUp -?\\d+ .*)$"},
        {"script start", "^T000 \\* Script start .*rows\\.opx 17 bytes$"},
        {"script row", "^T000 > ECHO row one$"},
        {"script's list row", "^T000 \\* ListFiles result \\d+$"},
        {"script end", "^T000 \\* Script end .*rows\\.opx 17 bytes every row ran in .* s$"},
        {"channel close", "^T000 \\* ExitCOMM result 0$"},
    });
}

TEST_F(EveryCall, PollerPanelAndMonitorModeScriptRowsLeaveTheirLines) {
    startCapturing(1, false);
    pressMain("cmdInit");
    pressMain("cmdInitV58");
    // The poll's event carries the polled address, T002, while the poller's init and reset stay
    // under T001.
    find<QLineEdit>("txtAddrV58Term")->setText("2");
    pressMain("cmdPollTerm");
    pressMain("cmdResetV58");
    pressMain("cmdInitV58");
    // click() toggles the box, so this relies on it being unticked at the start.
    find<QCheckBox>("chkMonitor")->click();
    const QString script = writeFile("monitor.opx", "PING\n");
    scripted->chooseFiles({script});
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);
    // Most results here may be negative: these rows ask that the call was recorded, not that it
    // succeeded.
    expectLines({
        {"channel open", "^T001 \\* InitCOMM mode 1 result \\d+$"},
        {"poller init", "^T001 \\* InitV58 \\S+ \\S+ \\S+ result -?\\d+$"},
        {"poll", "^T002 \\* PollTerm 2 result -?\\d+$"},
        {"poller reset", "^T001 \\* ResetV58 result -?\\d+$"},
        {"monitor-mode script row", "^T001 > PING$"},
    });
}

TEST_F(EveryCall, TheBoxWindowsAndTheirEthRowsLeaveTheirLines) {
    world("adapters 10.0.0.5\nbox A 192.168.1.50\nbox T 8499\nterminal 1\n");
    startCapturing(6, false);
    openWith("cmdIPaddress", [&](QDialog &d) {                     // IP
        auto *first = in<QLineEdit>(d, "txtSetIP_0");
        first->setFocus();
        typeIntoFocus(d, "192.168.1.50");
        click(d, "cmdSetIP");
        d.close();
    });
    pressMain("cmdInit");
    const QString eth = writeFile("box.eth", "CFG 0\r\n");
    openWith("cmdEtherWindow", [&](QDialog &d) {                   // box command and .eth rows
        retype(in<QLineEdit>(d, "txtEtherCmd"), "M");
        QTest::keyClick(in<QLineEdit>(d, "txtEtherCmd"), Qt::Key_Return);
        scripted->chooseFiles({eth});
        QTest::keyClick(in<QLineEdit>(d, "txtEtherCmd"), Qt::Key_F3);
    });
    expectLines({
        {"IP", "^T001 \\* SetIPAddress 192\\.168\\.1\\.50 result -?\\d+$"},
        {"box command", "^T001 > M$"},
        {"box reply", "^T001 < M"},
        {"eth row", "^T001 > CFG 0$"},
    });
}

// The run without a window: its --log has the same lines for the rows it runs.
TEST(EveryCallHeadless, ScriptRowsOfEachKindLeaveTheirLinesInTheLog) {
    // This run is a separate process, so the mode, terminal and world reach it through its
    // settings text and environment, which must be complete before start().
    testsupport::ProgramCopy copy("[CommPort]\r\nOptMode=3\r\nTermNumb=1\r\n");
    copy.environment.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("0"));
    const QString world = copy.write(QStringLiteral("world.txt"), FilesWorld);
    copy.environment.insert(QStringLiteral("MOXTREL_SIM_WORLD"), world);
    // TYPE #ALL follows DIR and is expected to view both files, giving one ViewFile event for NOTE
    // and one for OLD.
    const QString script = copy.write(QStringLiteral("rows.opx"), "ECHO one\nDIR\nTYPE #ALL\n");
    const QString log = copy.dir.filePath(QStringLiteral("run.log"));
    QProcess p;
    p.setProcessEnvironment(copy.environment);
    p.start(copy.program, {QStringLiteral("--script"), script, QStringLiteral("--log"), log});
    // An ASSERT, since the exit code and the log mean something only once the process has ended;
    // it gets 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList lines;
    // The same expression as in EveryCall::events(), which a plain TEST cannot reach; keep the two
    // alike.
    static const QRegularExpression line(QStringLiteral("^\\S+ (T\\S{3} [<>!*] .*)$"));
    for (const QByteArray &raw : testsupport::fileBytes(log).split('\n'))
        if (const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw)); m.hasMatch())
            lines << m.captured(1);
    for (const char *pattern : {"^T000 \\* InitCOMM mode 3 result \\d+$", "^T000 \\* SetTerminal 0 result 0$",
                                "^T000 \\* Script start .*", "^T000 > ECHO one$", "^T000 < one$",
                                "^T000 \\* ListFiles result \\d+$", "^T000 \\* ViewFile NOTE +result \\d+$",
                                "^T000 \\* ViewFile OLD +result \\d+$", "^T000 \\* Script end .* every row ran in .*",
                                "^T000 \\* ExitCOMM result 0$"})
        EXPECT_GE(lines.indexOf(QRegularExpression(QLatin1String(pattern))), 0)
            << pattern << " not in\n" << lines.join('\n').toStdString();
}
