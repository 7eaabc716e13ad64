// The console on a real line: COM1 is a pseudo-terminal with ostrel-termsim at its far
// end, or mode 6 reaches its UDP port on the loopback address, and the operator's commands
// and file transfers cross it.
#include "setupfixture.h"
#include "../simulator/termsimproc.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using testsupport::SetupFixture;

namespace {

class ConsoleOnRealLine : public SetupFixture {
protected:
    using SetupFixture::click;
    using SetupFixture::text;
    void click(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    QString text(const char *name) { return find<QLabel>(name)->text(); }

    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed
    // when f goes out of scope, so its content is complete before a simulator is started on it.
    void writeWorld(const QString &file, const QByteArray &text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // ostrel-termsim serving this world on COM1, the console started in mode 3 with the
    // channel open ("/DEFCOM").
    void startOnPseudoTerminal(const QByteArray &worldText) {
        const QString world = path("world.txt");
        writeWorld(world, worldText);
        sim = std::make_unique<simtest::TermSim>(std::vector<std::string>{"--instant", "--world", world.toStdString()});
        ASSERT_TRUE(sim->ready());
        ASSERT_TRUE(startInMode(3));
        ASSERT_NE(text("lblInit"), "-1");
    }

    // Stopped; it answered some of the calls.
    void expectFarEndServed(simtest::TermSim &far) {
        EXPECT_EQ(far.stop(), 0);
        // The colon and blank before the 0 are part of the searched text, so a count such as ": 10
        // frames served" does not match it.
        EXPECT_EQ(far.errors().find(": 0 frames served"), std::string::npos) << far.errors();
    }

    // Held by the fixture so that the far end outlives startOnPseudoTerminal and still answers
    // during the test body.
    std::unique_ptr<simtest::TermSim> sim;

    QString command(const QString &keys) { return typeCommand(keys); }

    // Lists the files matching a pattern, picks the one in row `row` and receives it into
    // the PC file `saved`; the file's bytes.
    QByteArray receive(const QString &pattern, int row, const QString &saved) {
        find<QLineEdit>("txtPattern")->setText(pattern);
        click("cmdListFiles");
        auto *files = find<QListWidget>("lstListFiles");
        // The two bracketed results stand for failures: they cannot equal the expected file
        // content, so the caller's comparison fails and shows which step went wrong. This check
        // also keeps item(row) from being null below.
        if (files->count() <= row)
            return "<not listed>";
        // An item view takes its mouse events on the viewport, and visualItemRect is in viewport
        // coordinates, so the click goes there and not to the list widget itself.
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(row)).center());
        // The answer to the file dialog has to be queued before the click, since the dialog is
        // asked for while the click is handled.
        scripted->chooseFiles({saved});
        click("cmdRecvFile");
        QFile in(saved);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<no file>");
    }
};

TEST_F(ConsoleOnRealLine, CommandsAndFilesCrossThePseudoTerminal) {
    ASSERT_NO_FATAL_FAILURE(startOnPseudoTerminal("terminal 1\nfile A XA\n|one\nfile A XBB\n|two\n|lines\n"));

    EXPECT_EQ(command(QStringLiteral("ECHO far away")), "far away");
    EXPECT_EQ(text("lblSend"), "0");
    // "X*" matches XA and XBB, so row 1 is XBB. Its two records come back as lines ending in CR
    // LF.
    EXPECT_EQ(receive(QStringLiteral("X*"), 1, path("xbb.txt")), QByteArray("two\r\nlines\r\n"));
    EXPECT_EQ(text("lblListFiles"), "2");
    EXPECT_EQ(text("lblRecFile"), "2");

    // It was the far end that answered.
    expectFarEndServed(*sim);
}

TEST_F(ConsoleOnRealLine, EthernetModeReachesTheBoxOverUdp) {
    const QString world = path("world.txt");
    writeWorld(world, "box A 192.168.1.50\nbox T 8499\nbox N 4\nbox U rs232\n"
                      "terminal 1\nfile A UDPFILE\n|over\n|the box\n");
    // UDP port 0 lets the system pick a free port. The number is therefore known only once the
    // simulator is ready, and it is typed into txtEPortRemote before cmdInit uses it.
    simtest::TermSim boxSim({"--instant", "--udp", "0", "--no-pty", "--world", world.toStdString()});
    ASSERT_TRUE(boxSim.ready());
    setSetting("CommPort", "OptMode", "6");
    ASSERT_TRUE(start());
    retype(find<QLineEdit>("txtEPortRemote"), QString::number(boxSim.udpPort()));

    // InitCOMM opens the IP window: the adapter and the box's address are set there.
    scripted->onModal([&](QDialog &d) {
        EXPECT_EQ(d.objectName(), "EtherForm");
        retype(in<QLineEdit>(d, "txtIPAdapter"), QStringLiteral("127.0.0.1"));
        click(d, "cmdChgAdapter");
        EXPECT_EQ(text(d, "lblChgAdaper"), "0");
        in<QLineEdit>(d, "txtSetIP_0")->setFocus();
        // Typed into whatever has the focus, not into a named box, so the text can follow the
        // focus on from txtSetIP_0.
        typeIntoFocus(d, QStringLiteral("127.0.0.1"));
        click(d, "cmdSetIP");
        EXPECT_EQ(text(d, "lblSetIP"), "0");
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    click("cmdInit");
    // 2133 is 8499 in hexadecimal: 8192 + 256 + 48 + 3.
    ASSERT_EQ(text("lblInit"), "2133");
    click("cmdSetTerm");
    EXPECT_EQ(text("lblSetTerm"), "0");

    openWith("cmdEtherWindow", [&](QDialog &d) {
        auto *box = in<QLineEdit>(d, "txtEtherCmd");
        retype(box, QStringLiteral("X"));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(text(d, "lblEtherCmdRet"), "0");
        EXPECT_EQ(in<QPlainTextEdit>(d, "txtCommandResult")->toPlainText(),
                  "Lanvex\nA192.168.1.50\nT8499\nN4\nUrs232\n");
    });

    EXPECT_EQ(command(QStringLiteral("ECHO through the box")), "through the box");
    EXPECT_EQ(receive(QStringLiteral("UDP*"), 0, path("udpfile.txt")), QByteArray("over\r\nthe box\r\n"));
    EXPECT_EQ(text("lblRecFile"), "2");

    expectFarEndServed(boxSim);
}

TEST_F(ConsoleOnRealLine, ModemWindowDialsAndHangsUpOverThePseudoTerminal) {
    setSetting("TimeOut", "Rs232", "1");
    ASSERT_NO_FATAL_FAILURE(startOnPseudoTerminal("dialup\nbusy 5550000\nterminal 1\n  param 0 far away\n"));
    command(QStringLiteral("CFG 0"));
    EXPECT_EQ(text("lblSend"), "-1") << "no terminal before the call";

    // The result label belongs to the dialog, so its text is copied out before the window closes.
    // The fields are typed anew for each call.
    auto dial = [&](const QString &number) {
        QString result;
        openWith("cmdDila", [&](QDialog &d) {
            retype(in<QLineEdit>(d, "txtInitModem"), QStringLiteral("ATZ"));
            retype(in<QLineEdit>(d, "txtPhoneNumber"), number);
            retype(in<QLineEdit>(d, "txtDelay"), QStringLiteral("5"));
            click(d, "cmdDialNumber");
            result = text(d, "lblDialNumber");
        });
        return result;
    };
    // 5550000 is the number the world file marks as busy, which gives -2. The second number is not
    // marked and gets through, with the blank in it.
    EXPECT_EQ(dial(QStringLiteral("5550000")), "-2");
    EXPECT_EQ(dial(QStringLiteral("555 0123")), "0");
    // The call outlives the modem window: dial() has already closed it, and the terminal still
    // answers with the text of its param 0.
    EXPECT_EQ(command(QStringLiteral("CFG 0")), "CFG 00 far away");

    openWith("cmdDila", [&](QDialog &d) {
        click(d, "cmdHangUp");
        EXPECT_EQ(text(d, "lblHangUp"), "0");
    });
    command(QStringLiteral("CFG 1"));
    EXPECT_EQ(text("lblSend"), "-1") << "no terminal once the call is over";
}

// A far end on a new pseudo-terminal, reached as COM1 under a stable name in the test's
// own device folder, as a USB adapter is.
class LostLine : public ConsoleOnRealLine {
protected:
    void SetUp() override {
        ConsoleOnRealLine::SetUp();
        writeWorld(path("world.txt"), "terminal 1\n");
        ASSERT_TRUE(QDir().mkpath(path("dev/serial/by-id")));
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove(device, error);
        ConsoleOnRealLine::TearDown();
    }
    std::unique_ptr<simtest::TermSim> farEnd() {
        auto far = std::make_unique<simtest::TermSim>(
            std::vector<std::string>{"--instant", "--world", path("world.txt").toStdString()});
        std::error_code error;
        std::filesystem::create_symlink(std::filesystem::canonical(far->device(), error), device, error);
        EXPECT_FALSE(error) << error.message();
        setenv("MOXTREL_COM1", device.c_str(), 1);
        return far;
    }
    // Opened, then pulled out: a command finds the line lost.
    void openThenPullOut() {
        sim = farEnd();
        ASSERT_TRUE(sim->ready());
        ASSERT_TRUE(startInMode(3));
        ASSERT_NE(text("lblInit"), "-1");
        EXPECT_EQ(sim->stop(), 0);
        std::filesystem::remove(device);
        command(QStringLiteral("ECHO into the void"));
        ASSERT_EQ(text("lblSend"), "-1");
    }
    const std::string device = path("dev/serial/by-id/usb-Ostrel_Adapter_0042-if00-port0").toStdString();
};

// The device of an open channel vanishes and comes back under the same stable name, as a
// USB adapter pulled out and put back: the window says the line is lost, the console
// reopens the channel as it was and selects the same terminal, and the reply log keeps
// what was there, with both events in it. Nothing is re-sent.
TEST_F(LostLine, ADeviceThatComesBackIsReopenedAndTheLogKept) {
    namespace fs = std::filesystem;
    sim = farEnd();
    ASSERT_TRUE(sim->ready());
    // The session captured, as remembered from the last run.
    setSetting("ReplyLog", "Capture", "1");
    setSetting("ReplyLog", "CaptureFile", path("session.log"));
    ASSERT_TRUE(startInMode(3));
    ASSERT_NE(text("lblInit"), "-1");
    auto *state = find<QLabel>("lblLineState");
    EXPECT_FALSE(state->isVisible());
    find<QLineEdit>("txtSetTerm")->setText("1");
    click("cmdSetTerm");
    ASSERT_EQ(text("lblSetTerm"), "0");
    EXPECT_EQ(command(QStringLiteral("ECHO before the loss")), "before the loss");

    // Pulled out.
    EXPECT_EQ(sim->stop(), 0);
    fs::remove(device);
    command(QStringLiteral("ECHO into the void"));
    EXPECT_EQ(text("lblSend"), "-1");
    EXPECT_TRUE(state->isVisible()) << "the lost line is shown, not only in a result label";
    EXPECT_TRUE(state->text().startsWith(QStringLiteral("Line lost: "))) << state->text().toStdString();
    QTest::qWait(400); // it stays lost while the device is away
    EXPECT_TRUE(state->isVisible());

    // Put back: a new pseudo-terminal under the same name.
    clearLog();
    auto back = farEnd();
    ASSERT_TRUE(back->ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state->isVisible(); }, 5000)) << state->text().toStdString();
    const std::string log = callLog();
    EXPECT_NE(log.find("InitCOMM(1, 3,"), std::string::npos) << log;
    EXPECT_NE(log.find("SetTerminal(0)"), std::string::npos) << "the same terminal selected again\n" << log;
    EXPECT_EQ(log.find("SendCommand"), std::string::npos) << "nothing re-sent by itself\n" << log;
    EXPECT_EQ(command(QStringLiteral("ECHO after the return")), "after the return");
    EXPECT_EQ(text("lblSend"), "0");

    const QStringList lines = replyLog();
    auto has = [&](const QString &start) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    };
    EXPECT_TRUE(has(QStringLiteral("before the loss"))) << "the reply log is kept";
    EXPECT_TRUE(has(QStringLiteral("Line lost: ") + QString::fromStdString(device)));
    EXPECT_TRUE(has(QStringLiteral("Line back: ") + QString::fromStdString(device)));
    QFile capture(path("session.log"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    const QByteArray record = capture.readAll();
    EXPECT_TRUE(record.contains("Line lost: " + QByteArray::fromStdString(device))) << record.toStdString();
    EXPECT_TRUE(record.contains("Line back: " + QByteArray::fromStdString(device))) << record.toStdString();
    expectFarEndServed(*back);
}

// ExitCOMM while the device is away: the operator has closed the channel (its log wiped,
// as ExitCOMM does), and a device that comes back afterwards is left alone.
TEST_F(LostLine, ExitCommWhileTheDeviceIsAwayEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(openThenPullOut());
    auto *state = find<QLabel>("lblLineState");
    ASSERT_TRUE(state->isVisible());
    click("cmdExit");
    EXPECT_FALSE(state->isVisible());
    clearLog();
    auto back = farEnd();
    ASSERT_TRUE(back->ready());
    QTest::qWait(800); // several looks of the watch
    EXPECT_EQ(callLog().find("InitCOMM"), std::string::npos) << callLog();
    EXPECT_FALSE(state->isVisible());
}

} // namespace
