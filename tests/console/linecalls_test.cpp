// Long library calls on a line that takes time: the window keeps running, input made
// meanwhile is dropped, a progress window tells how far the call has come, and a script
// can be stopped after its row in progress.
#include "consolefixture.h"

#include "mainwindow/linecalls.h"
#include "mainwindow/progresswindow.h"
#include "linklibs/binding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

using testsupport::ConsoleFixture;

namespace {

// A terminal reached directly at 115200 baud, with a file whose TYPE reply takes about
// half a second on the wire.
QByteArray world() {
    QByteArray text = "terminal 1\nfile A SLOW\n";
    for (int i = 0; i < 90; ++i)
        text += "|" + QByteArray(60, 'x') + "\n";
    return text;
}

// A PC file with these bytes; its path.
QString writePcFile(const QString &path, const QByteArray &bytes) {
    QFile pc(path);
    EXPECT_TRUE(pc.open(QIODevice::WriteOnly));
    pc.write(bytes);
    return path;
}

qint64 digits(const QString &text) {
    QString only;
    for (QChar c : text)
        if (c.isDigit())
            only += c;
    return only.toLongLong();
}

class LongCalls : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(world().constData()), 0);
        setSetting("CommPort", "OptMode", "3");
        setSetting("CommPort", "Baud", "1152");
        ASSERT_TRUE(start({"/DEFCOM"}));
        ASSERT_NE(text("lblInit"), "-1");
        forgetStartUp();
    }
    console::CallProgress *progress() { return form->lineCalls().progressWindow(); }
    bool progressShown() { return progress() && progress()->isVisible(); }
    QString progressText(const char *name) { return progress()->findChild<QLabel *>(QLatin1String(name))->text(); }
    // Runs `work` once, `ms` into whatever the test does next (inside the call's wait).
    void at(int ms, std::function<void()> work) { QTimer::singleShot(ms, form.get(), std::move(work)); }
    // Runs the rows from F3 with the line's time on, as the operator does; whether the run's
    // progress window was up 0.7 s in.
    bool runWatched(const QByteArray &rows) {
        const QString script = writeScript(rows);
        ostrelsim_set_timing(1);
        bool up = false;
        at(700, [&] { up = progressShown(); });
        scripted->chooseFiles({script});
        QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);
        return up;
    }
    QString writeScript(const QByteArray &rows) {
        QFile script(path("slow.opx"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(rows);
        return script.fileName();
    }
};

TEST_F(LongCalls, TwentyKilobyteSendFileKeepsTheWindowAliveAndDropsAClickOnExitComm) {
    QByteArray file;
    int records = 0;
    for (; file.size() < 20 * 1024; ++records)
        file += "record " + QByteArray::number(records).rightJustified(5, '0') + " " + QByteArray(40, 'y') + "\r\n";
    QFile pc(writePcFile(path("big.txt"), file));
    scripted->chooseFiles({pc.fileName()});
    click("cmdSendFile"); // chooses the file
    ASSERT_EQ(find<QLineEdit>("txtSendFile")->text(), "big");
    ostrelsim_set_timing(1);
    clearLog();

    int ticks = 0;
    QTimer window; // the window's own 10 ms timer
    window.setInterval(10);
    QObject::connect(&window, &QTimer::timeout, [&ticks] { ++ticks; });
    window.start();
    bool shownEarly = true;
    bool closedMidCall = true;
    at(300, [&] {
        shownEarly = progressShown();
        closedMidCall = form->close(); // closing would close the channel under the transfer
        click("cmdExit");
        QTest::keyClicks(find<QComboBox>("cmbSend"), "DIR");
        QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_Return);
    });
    bool shownLater = false;
    QString operation, terminal, shownFile;
    qint64 doneEarly = -1, doneLater = -1, total = -1;
    at(900, [&] {
        shownLater = progressShown();
        if (!shownLater)
            return;
        operation = progressText("lblCallOperation");
        terminal = progressText("lblCallTerminal");
        shownFile = progressText("lblCallFile");
        const QString done = progressText("lblCallDone"); // "12,288 of 20,480 bytes"
        doneEarly = digits(done.section(QStringLiteral(" of "), 0, 0));
        total = digits(done.section(QStringLiteral(" of "), 1));
    });
    at(1300, [&] {
        if (progressShown())
            doneLater = digits(progressText("lblCallDone").section(QStringLiteral(" of "), 0, 0));
    });
    QElapsedTimer clock;
    clock.start();
    click("cmdSendFile");
    const qint64 took = clock.elapsed();
    QTest::qWait(50); // anything queued meanwhile would run now
    window.stop();

    EXPECT_EQ(text("lblSendFile"), QString::number(records)) << "the whole file arrived";
    ASSERT_GE(took, 1500) << "20 KB at 115200 baud take time on the wire";
    EXPECT_GE(ticks, took / 10 / 2) << "the window's timer ran during the transfer";
    const std::string log = callLog();
    EXPECT_EQ(log.find("ExitCOMM"), std::string::npos) << log;
    EXPECT_FALSE(closedMidCall);
    EXPECT_EQ(log.find("SendCommand"), std::string::npos) << "keys typed meanwhile are dropped too";
    EXPECT_EQ(text("lblClose").toStdString(), "");
    EXPECT_EQ(find<QComboBox>("cmbSend")->currentText().toStdString(), "");

    EXPECT_FALSE(shownEarly) << "the progress window waits half a second";
    ASSERT_TRUE(shownLater);
    EXPECT_EQ(operation.toStdString(), "SendFile");
    EXPECT_EQ(terminal.toStdString(), find<QLineEdit>("txtSetTerm")->text().toStdString());
    EXPECT_EQ(shownFile, QStringLiteral("big.txt \u2192 big")) << shownFile.toStdString();
    EXPECT_GT(doneEarly, 0);
    EXPECT_GE(total, file.size());
    EXPECT_GT(doneLater, doneEarly);
    EXPECT_LE(doneLater, total);
    EXPECT_FALSE(progressShown()) << "gone with the call";

    // The click that was dropped did nothing; one made now works.
    click("cmdExit");
    EXPECT_EQ(text("lblClose"), "0");
}

TEST_F(LongCalls, TimerTicksDuringACallSkipInsteadOfCalling) {
    auto *box = find<QComboBox>("cmbSend");
    box->setEditText(QStringLiteral("TYPE SLOW"));
    ostrelsim_set_timing(1);
    at(100, [&] {
        form->ComTimerTick();
        form->AutoMsgTimerTick();
    });
    click("cmdSend");
    ASSERT_EQ(text("lblSend"), "0");
    ASSERT_GE(text("lblElapsed").toDouble(), 0.3);
    EXPECT_EQ(callLog().find("GetResponse"), std::string::npos) << callLog();
    EXPECT_EQ(QString::fromStdString(callLog()).count(QStringLiteral("SendCommand")), 1) << callLog();

    // Without a call under way the ticks call.
    ostrelsim_set_timing(0);
    clearLog();
    form->ComTimerTick();
    settleTimerCall();
    form->AutoMsgTimerTick();
    settleTimerCall();
    EXPECT_NE(callLog().find("GetResponse"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SendCommand"), std::string::npos) << callLog();
}

TEST_F(LongCalls, ACallStartedDuringAnothersWaitRunsAfterItInOrder) {
    find<QComboBox>("cmbSend")->setEditText(QStringLiteral("TYPE SLOW"));
    ostrelsim_set_timing(1);
    int inner = -2;
    std::string innerReply;
    bool outerDoneFirst = false;
    qint64 innerBackAt = 0;
    QElapsedTimer clock;
    at(100, [&] {
        outerDoneFirst = !text("lblSend").isEmpty();
        std::string buffer = linklibs::makeBuffer(130, '-');
        inner = linklibs::Dorvc::instance().GetError(buffer.data());
        innerBackAt = clock.elapsed();
        innerReply = std::string(linklibs::bufferText(buffer));
    });
    clock.start();
    click("cmdSend");
    const qint64 outerTook = clock.elapsed();
    ASSERT_EQ(text("lblSend"), "0");
    ASSERT_GE(outerTook, 300);
    EXPECT_FALSE(outerDoneFirst) << "the inner call was made while the outer one ran";
    EXPECT_GE(innerBackAt, outerTook - 50) << "it waited until the line was free: one call at a time";
    EXPECT_EQ(inner, 0) << "its own result came back";
    EXPECT_FALSE(innerReply.empty());
    const std::string log = callLog();
    EXPECT_LT(log.find("SendCommand(\"TYPE SLOW\""), log.find("GetError(")) << log;
}

TEST_F(LongCalls, StopEndsTheScriptAfterTheRowInProgress) {
    // Each kind of line end, and a last row without one: four rows.
    const QString script = writeScript("TYPE SLOW\r\nTYPE SLOW\rTYPE SLOW\nTYPE SLOW");
    ostrelsim_set_timing(1);
    QString row;
    at(800, [&] {
        if (!progressShown())
            return;
        row = progressText("lblScriptRow");
        QTest::mouseClick(progress()->findChild<QPushButton *>("cmdStopScript"), Qt::LeftButton);
    });
    scripted->chooseFiles({script});
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);

    EXPECT_EQ(row.toStdString(), "row 2 of 4");
    EXPECT_EQ(QString::fromStdString(callLog()).count(QStringLiteral("SendCommand(\"TYPE SLOW\"")), 2) << callLog();
    ASSERT_FALSE(scripted->messages.empty());
    EXPECT_EQ(scripted->messages.back().text.toStdString(), "Script stopped at row 2");
    EXPECT_FALSE(progressShown());

    // The next run starts afresh: Stop does not carry over.
    ostrelsim_set_timing(0);
    clearLog();
    EXPECT_EQ(form->runScript(script).stoppedRow, 0);
    EXPECT_EQ(QString::fromStdString(callLog()).count(QStringLiteral("SendCommand")), 4) << callLog();
}

TEST_F(LongCalls, AFailingRowsMessageComesOnceTheProgressWindowHasGone) {
    std::optional<bool> progressAtMessage;
    scripted->onMessage = [&](const testsupport::RecordedMessage &) { progressAtMessage = progressShown(); };
    const bool progressUpDuringTheRun = runWatched("TYPE SLOW\nTYPE SLOW\nBOGUS\nTYPE SLOW\n");
    ASSERT_FALSE(scripted->messages.empty());
    EXPECT_EQ(scripted->messages.back().text.toStdString(), "Error on executing script: [row: 3 ]");
    EXPECT_TRUE(progressUpDuringTheRun);
    ASSERT_TRUE(progressAtMessage.has_value());
    EXPECT_FALSE(*progressAtMessage) << "the error box would open under a progress window that looks hung";
}

TEST_F(LongCalls, AWindowThatOpensDuringAScriptComesAboveItsProgressWithTheFocus) {
    std::vector<bool> progressWhileViewing;
    bool viewActive = false;
    scripted->onModal([&](QDialog &view) {
        progressWhileViewing.push_back(progressShown());
        viewActive = QTest::qWaitForWindowActive(&view, 1000);
        return int(QDialog::Rejected);
    });
    // Row 3 views the listed files: each view window opens while the script's progress shows.
    EXPECT_TRUE(runWatched("TYPE SLOW\nDIR\nTYPE #ALL\n"));
    ASSERT_FALSE(progressWhileViewing.empty()) << "no view window opened";
    for (size_t i = 0; i < progressWhileViewing.size(); ++i)
        EXPECT_FALSE(progressWhileViewing[i]) << "view " << i + 1 << " opened under the progress window";
    EXPECT_TRUE(viewActive) << "the view window has the focus";
}

TEST_F(LongCalls, RowsThatNeverWaitStillLetTheWindowShowTheirRowAndStop) {
    // Comment rows call nothing, so no call's wait gives the window its turn.
    const int total = 600000;
    const QString script = writeScript(QByteArray(total, ';').replace(";", ";\n"));
    QString row;
    bool clickDropped = false;
    QTimer watch; // as the operator watches: once the progress window is up, click
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!progressShown() || !row.isEmpty())
            return;
        row = progressText("lblScriptRow");
        click("cmdExit"); // the main window's input between rows is dropped as during a call
        clickDropped = text("lblClose").isEmpty();
        QTest::mouseClick(progress()->findChild<QPushButton *>("cmdStopScript"), Qt::LeftButton);
    });
    watch.start();
    scripted->chooseFiles({script});
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);
    watch.stop();

    EXPECT_TRUE(row.endsWith(QStringLiteral(" of %1").arg(total))) << row.toStdString();
    EXPECT_TRUE(clickDropped);
    ASSERT_FALSE(scripted->messages.empty());
    const QString message = scripted->messages.back().text;
    ASSERT_TRUE(message.startsWith("Script stopped at row ")) << message.toStdString();
    EXPECT_LT(message.mid(22).toInt(), total);
    EXPECT_EQ(callLog().find("ExitCOMM"), std::string::npos);
}

// The timers' calls on a line with wire time at 9600 baud: they run in the background, so
// nothing the operator types or clicks meanwhile is lost or held back.
class TimerCalls : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        setSetting("CommPort", "OptMode", "3");
        setSetting("CommPort", "Baud", "96");
        setSetting("CommPort", "TermNumb", "1");
        ASSERT_TRUE(start({"/DEFCOM"}));
        ASSERT_NE(find<QLabel>("lblInit")->text(), "-1");
        ostrelsim_set_timing(1);
        box()->setFocus();
        clearLog();
    }
    void TearDown() override {
        for (const char *name : {"chkAutoCom", "chkAutoMsg"})
            find<QCheckBox>(name)->setChecked(false);
        settleTimerCall();
        ostrelsim_set_timing(0);
        ConsoleFixture::TearDown();
    }
    QComboBox *box() { return find<QComboBox>("cmbSend"); }
    // The last call of `function` in the call log: its text argument.
    std::string lastArgument(const std::string &function) {
        const std::string log = callLog();
        const size_t at = log.rfind(function + "(\"");
        if (at == std::string::npos)
            return "<none>";
        const size_t from = at + function.size() + 2;
        return log.substr(from, log.find("\")", from) - from);
    }
    // Types as the operator does: each key comes from the event loop, whatever runs then
    // (a timer's call too), one every `ms`.
    void typeSlowly(QWidget *into, const QString &text, int ms) {
        int next = 0;
        QTimer keys;
        keys.setInterval(ms);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (next < text.size())
                QTest::keyClick(into, text[next++].toLatin1());
        });
        keys.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return next == text.size(); }, 20000));
        QTest::qWait(ms);
    }
    // 40 characters: a timer's call comes between most of them.
    const QString typed = QStringLiteral("CFG 20 ABCDEFGHIJKLMNOPQRSTUVWXYZ 123456");
};

TEST_F(TimerCalls, KeysTypedWhileAutoGetRespPollsAllArriveAndEnterPostsExactlyThem) {
    ASSERT_EQ(typed.size(), 40);
    find<QCheckBox>("chkAutoCom")->setChecked(true);
    box()->setFocus();
    typeSlowly(box(), typed, 45);
    EXPECT_GE(testsupport::occurrences(callLog(), "GetResponse("), 5u) << "the timer called meanwhile";
    EXPECT_EQ(box()->currentText().toStdString(), typed.toStdString());
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(lastArgument("PostCommand"), typed.toStdString());
}

TEST_F(TimerCalls, KeysTypedWhileAutoMsgSendsAllArriveAndEnterSendsExactlyThem) {
    find<QCheckBox>("chkAutoMsg")->setChecked(true);
    box()->setFocus();
    typeSlowly(box(), typed, 60);
    EXPECT_GE(testsupport::occurrences(callLog(), "SendCommand("), 2u) << "the timer sent meanwhile";
    EXPECT_EQ(box()->currentText().toStdString(), typed.toStdString());
    find<QCheckBox>("chkAutoMsg")->setChecked(false);
    settleTimerCall();
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(lastArgument("SendCommand"), typed.toStdString());
    EXPECT_EQ(box()->currentText().toStdString(), typed.toStdString()) << "the text stays for the next send";
}

TEST_F(TimerCalls, EveryClickOnACheckBoxDuringTheTimersCallsTakesEffect) {
    find<QCheckBox>("chkAutoCom")->setChecked(true);
    auto *packed = find<QCheckBox>("chkPacked");
    std::vector<bool> states;
    QTimer clicks; // as the operator clicks: from the event loop, whatever runs then
    clicks.setInterval(35);
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        if (states.size() < 12) {
            QTest::mouseClick(packed, Qt::LeftButton);
            states.push_back(packed->isChecked());
        }
    });
    clicks.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return states.size() == 12; }, 10000));
    EXPECT_GE(testsupport::occurrences(callLog(), "GetResponse("), 3u) << "the timer called meanwhile";
    for (size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], i % 2 == 0) << "click " << i + 1 << " was lost";
}

// A 64 KB transfer at 9600 baud with the line's time on takes over a minute: Cancel in the
// progress window ends it at once, with -1 and the library's reason, and writes nothing.
class CancelledTransfers : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        QByteArray world = "terminal 1\nfile A XBIG\n";
        for (int i = 0; i < 1100; ++i)
            world += '|' + QByteArray(60, 'r') + '\n';
        ASSERT_EQ(ostrelsim_load_world_text(world.constData()), 0);
        setSetting("CommPort", "OptMode", "3");
        setSetting("CommPort", "Baud", "96");
        ASSERT_TRUE(start({"/DEFCOM"}));
        ASSERT_NE(text("lblInit"), "-1");
        forgetStartUp();
    }
    void TearDown() override {
        ostrelsim_set_timing(0);
        ConsoleFixture::TearDown();
    }
    console::CallProgress *progress() { return form->lineCalls().progressWindow(); }
    // Clicks `button` of the window once, 1.2 s into the call; how long the call took after
    // that click (-1: the call ended before, or Cancel was not there to click).
    qint64 runAndCancel(const char *button) {
        QElapsedTimer clock;
        qint64 clickedAt = -1;
        QTimer::singleShot(1200, form.get(), [&] {
            auto *cancel = progress() ? progress()->findChild<QPushButton *>(QStringLiteral("cmdCancelCall")) : nullptr;
            if (!cancel || !cancel->isVisible() || !cancel->isEnabled())
                return;
            clickedAt = clock.elapsed();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        ostrelsim_set_timing(1);
        clock.start();
        click(button);
        const qint64 ended = clock.elapsed();
        ostrelsim_set_timing(0);
        return clickedAt < 0 ? -1 : ended - clickedAt;
    }
    // Lists the terminal's files and picks its one file for RecvFile.
    void pickTerminalFile() {
        find<QLineEdit>("txtPattern")->setText("X*");
        click("cmdListFiles");
        QListWidget *list = find<QListWidget>("lstListFiles");
        ASSERT_EQ(list->count(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    }
    bool logSays(const QString &words) {
        for (const QString &line : replyLog())
            if (line.contains(words))
                return true;
        return false;
    }
};

TEST_F(CancelledTransfers, SendFileEndsWithinASecondOfCancelAndTheTerminalHasNoFile) {
    QByteArray file;
    while (file.size() < 64 * 1024)
        file += QByteArray(62, 's') + "\r\n";
    QFile pc(writePcFile(path("big.txt"), file));
    scripted->chooseFiles({pc.fileName()});
    click("cmdSendFile"); // chooses the file
    ASSERT_EQ(find<QLineEdit>("txtSendFile")->text(), "big");

    const qint64 after = runAndCancel("cmdSendFile");
    ASSERT_GE(after, 0) << "Cancel was in the progress window";
    EXPECT_LT(after, 1000);
    EXPECT_EQ(text("lblSendFile"), "-1");
    EXPECT_TRUE(logSays(QStringLiteral("Transfer cancelled"))) << replyLog().join('\n').toStdString();
    ASSERT_TRUE(pc.open(QIODevice::ReadOnly));
    EXPECT_EQ(pc.readAll(), file);
    // The terminal stores a file only once all of it arrived: the new one is not there.
    find<QLineEdit>("txtPattern")->setText("BIG*");
    click("cmdListFiles");
    EXPECT_EQ(find<QListWidget>("lstListFiles")->count(), 0);
}

TEST_F(CancelledTransfers, RecvFileEndsWithinASecondOfCancelAndThePcFileIsAsItWas) {
    ASSERT_NO_FATAL_FAILURE(pickTerminalFile());
    const QByteArray before = "the operator's own file\n";
    QFile pc(writePcFile(path("xbig.txt"), before));
    scripted->chooseFiles({pc.fileName()});

    const qint64 after = runAndCancel("cmdRecvFile");
    ASSERT_GE(after, 0) << "Cancel was in the progress window";
    EXPECT_LT(after, 1000);
    EXPECT_EQ(text("lblRecFile"), "-1");
    EXPECT_EQ(text("lblRecFilePC"), "");
    EXPECT_TRUE(logSays(QStringLiteral("Transfer cancelled"))) << replyLog().join('\n').toStdString();
    ASSERT_TRUE(pc.open(QIODevice::ReadOnly));
    EXPECT_EQ(pc.readAll(), before);
    const QStringList beside = QDir(dir.path()).entryList({QStringLiteral("*xbig*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(beside, QStringList{QStringLiteral("xbig.txt")}) << "no partial file is left beside it";
}

// Closing the main window during a call is refused, and the progress window says why.
TEST_F(CancelledTransfers, ARefusedCloseIsSaidInTheProgressWindow) {
    ASSERT_NO_FATAL_FAILURE(pickTerminalFile());
    scripted->chooseFiles({path("xbig.txt")});
    bool closed = true;
    QString note;
    QTimer::singleShot(200, form.get(), [&] { closed = form->close(); });
    QTimer::singleShot(400, form.get(), [&] {
        if (progress() && progress()->isVisible())
            note = progress()->findChild<QLabel *>(QStringLiteral("lblCallNote"))->text();
    });
    EXPECT_GE(runAndCancel("cmdRecvFile"), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(note, QStringLiteral("The transfer must end or be cancelled before the window can close."));
}

// The poller panel's calls take turns with the hosted control's polls at the line's lock.
class PollerPanel : public ConsoleFixture {};

TEST_F(PollerPanel, ACallWaitsWhileTheControlHoldsTheLine) {
    setSetting("CommPort", "OptMode", "1");
    setSetting("CommPort", "TermNumb", "1");
    ASSERT_TRUE(start());
    QTest::mouseClick(find<QWidget>("cmdInitV58"), Qt::LeftButton);
    clearLog();
    // The control's poll thread, in the middle of a poll for 300 ms.
    std::promise<void> holding;
    std::string logBeforeRelease;
    std::thread control([&] {
        std::lock_guard poll(linklibs::lineLock(linklibs::linePort(linklibs::CallInfo::Library::Vel58c)));
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        logBeforeRelease = callLog();
    });
    holding.get_future().wait();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(find<QWidget>("cmdPollTerm"), Qt::LeftButton);
    const qint64 waited = clock.elapsed();
    control.join();
    EXPECT_EQ(logBeforeRelease.find("PollTerm("), std::string::npos) << "the call started in the middle of a poll";
    EXPECT_NE(callLog().find("PollTerm("), std::string::npos);
    EXPECT_GE(waited, 250) << "the click returned before the line was free";
}

// The program without a window: Ctrl+C (SIGINT) ends the script after its row in progress.
TEST(HeadlessInterrupt, SigintStopsAfterTheRowInProgressWithExitTwo) {
    testsupport::ProgramCopy copy("[CommPort]\r\nOptMode=3\r\nBaud=96\r\n");
    QByteArray rows;
    for (int i = 1; i <= 200; ++i)
        rows += "ECHO row " + QByteArray::number(i) + "\n";
    const QString script = copy.write(QStringLiteral("long.opx"), rows);
    copy.environment.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("1")); // rows take the line's time
    QProcess p;
    p.setProcessEnvironment(copy.environment);
    p.setWorkingDirectory(copy.dir.path());
    p.start(copy.program, {QStringLiteral("--script"), script});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    while (!out.contains("row 3\n") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("row 3\n")) << out.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "the interrupt stops the script, not the program";
    EXPECT_EQ(p.exitCode(), 2);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QByteArray last = lines.last(); // "row N"
    EXPECT_TRUE(err.contains("Script stopped at row " + last.mid(4) + "\n")) << err.toStdString() << out.toStdString();
    EXPECT_LT(lines.size(), 200) << "the rows after it were not run";
}

} // namespace
