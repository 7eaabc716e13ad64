// The reply log's menu, its time stamps, the session capture and the failure lines, driven
// through the real widgets; the capture file after the program is killed; the headless log.
#include "consolefixture.h"

#include "session/capture.h"
#include "app/headless.h"
#include "mainwindow/replylog.h"
#include "rules/replyrender.h"
#include "state/settings.h"
#include "shareduser.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ConsoleFixture;
using testsupport::fileBytes;

namespace {

// ---- the capture line and file, without a window ----------------------------------------------

TEST(CaptureLine, EscapesEveryByteThatIsNoPrintableAsciiAndTheBackslash) {
    // The input is a std::string because a byte run may hold a NUL: the third case gives its
    // length, 5, so that the bytes 00, 1B and the three characters after them all reach the
    // function. From a plain C string the constructor would stop at the first byte and the case
    // would test nothing.
    struct Case {
        std::string bytes;
        const char *written;
    } cases[] = {
        {"MEM 0100", "MEM 0100"},
        {"A\r\nB", "A\\x0D\\x0AB"},
        {std::string("\0\x1B[2J", 5), "\\x00\\x1B[2J"},
        {"caf\xE9 \x7F\xFF", "caf\\xE9 \\x7F\\xFF"},
        {"C:\\x0D", "C:\\x5Cx0D"}, // a backslash in the data never reads as an escape
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(console::escapeCaptureText(c.bytes), c.written) << c.written;
}

TEST(CaptureLine, LocalTimeWithMillisecondsTheAddressAndTheKind) {
    // getenv hands out a pointer into the environment, which the setenv below may overwrite, so
    // the value is copied first. The pointer itself is used later just as a flag: null means TZ
    // was unset and has to be unset again, which an empty copy alone could not tell.
    const char *tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    // In a POSIX zone string the number is what is added to local time to reach UTC, so minus one
    // lies east: 15:18:51 UTC is expected as 16:18:51. A fixed zone makes the expected texts the
    // same on each machine, and tzset makes the C library take up the change.
    setenv("TZ", "CET-1", 1); // an hour east of UTC, no summer time
    tzset();
    // 2026-12-15 15:18:51.123 UTC
    const int64_t moment = 1797347931123;
    EXPECT_EQ(console::captureLine(moment, 1, console::CaptureKind::Sent, "MEM 0100"),
              "2026-12-15T16:18:51.123 T001 > MEM 0100\n");
    // 123 + 877 is exactly 1000 milliseconds, so the fraction has to carry into the seconds:
    // 51.123 becomes 52.000, not 51.1000. The address is a large one here, to show three digits
    // without padding.
    EXPECT_EQ(console::captureLine(moment + 877, 254, console::CaptureKind::Failed, "SendCommand -1 x"),
              "2026-12-15T16:18:52.000 T254 ! SendCommand -1 x\n");
    // Address -1 stands for no terminal and is written as three dashes, which keeps the column
    // width. The line feed inside the text comes out as \x0A, so one event can never spread over
    // two lines of the file.
    EXPECT_EQ(console::captureLine(moment + 5, -1, console::CaptureKind::Received, "a\nb"),
              "2026-12-15T16:18:51.128 T--- < a\\x0Ab\n");
    // The zone belongs to the whole process, so it is put back for the tests that run after this
    // one, with a second tzset to make the restored value count.
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// GoogleTest builds a new fixture object for each test, so each one gets an empty folder of its
// own, which QTemporaryDir removes again with its contents when the fixture goes.
class CaptureFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string at(const char *name) { return (dir.path() + '/' + name).toStdString(); }
};

TEST_F(CaptureFileTest, AppendsToWhatIsThereAndRefusesWhatIsNoRegularFile) {
    {
        // The inner block ends the QFile's life, which flushes and closes it. The earlier line is
        // therefore on disk before the capture opens the same file.
        QFile old(QString::fromStdString(at("old.log")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier line\n");
    }
    console::CaptureFile file;
    ASSERT_TRUE(file.open(at("old.log"))) << file.error();
    EXPECT_TRUE(file.write("next line\n"));
    file.close();
    // Both lines are there in this order, which shows that open neither truncated the file nor
    // began writing at its start.
    EXPECT_EQ(fileBytes(QString::fromStdString(at("old.log"))), "earlier line\nnext line\n");

    // The link points at old.log, a file that open accepted a moment ago. What is refused is thus
    // the link itself and not its target, and the check at the end of the test can look for bytes
    // that came through it.
    ASSERT_EQ(::symlink(at("old.log").c_str(), at("link.log").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("fifo.log").c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // Each row pairs a path with the full reason expected. The last one names a folder that does
    // not exist, where the reason is the system's own wording and not one of the capture's.
    struct Refused {
        std::string path;
        const char *why;
    } refused[] = {
        {at("link.log"), "it is a symbolic link"},
        {at("fifo.log"), "it is not a regular file"}, // and opening it does not wait for a reader
        {at("folder"), "it is a folder"},
        {"/dev/null", "it is not a regular file"},
        {at("nowhere/x.log"), "No such file or directory"},
    };
    // The same object that captured successfully above is used for all the refusals. After each it
    // must be closed, hold the reason for this path and turn down a write, so no state of the
    // earlier capture carries over.
    for (const Refused &r : refused) {
        EXPECT_FALSE(file.open(r.path)) << r.path;
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.error(), r.why) << r.path;
        EXPECT_FALSE(file.write("lost\n"));
    }
    EXPECT_EQ(fileBytes(QString::fromStdString(at("old.log"))), "earlier line\nnext line\n")
        << "nothing written through the link";
}

TEST_F(CaptureFileTest, AFullDiskClosesTheCaptureAndSaysWhy) {
    console::CaptureFile file;
    ASSERT_TRUE(QFile::exists("/dev/full"));
    // On Linux each write to /dev/full fails with ENOSPC, which gives a full disk without filling
    // one. It is a device, and open refuses what is no regular file, so the descriptor is opened
    // here and handed in through useStream.
    file.useStream(::open("/dev/full", O_WRONLY | O_CLOEXEC), "full");
    EXPECT_FALSE(file.write("a line\n"));
    EXPECT_FALSE(file.isOpen());
    // The reason has to outlive the closing: a caller learns of the failure from write's false
    // result and asks for the text afterwards, when the file is no longer open.
    EXPECT_EQ(file.error(), "No space left on device");
}

// On a machine shared with others, for root and for an unprivileged operator: a new
// capture is the operator's alone whatever the umask, and a file another user put at the
// path beforehand, or one others may write, is never appended to.
TEST_F(CaptureFileTest, NewCaptureIsPrivateAndAPlantedOneIsNeverAppendedTo) {
    const std::string shared = at("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // QTemporaryDir makes its folder accessible to its owner alone. Without this chmod another uid
    // could not even pass through it, and the refusals below would come from the folder and not
    // from the file under test.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    // World-writable with the sticky bit, the usual mode of /tmp: anyone may create files here,
    // but not remove those of others. It is set with chmod because the mode given to mkdir is cut
    // down by the umask.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const uid_t op : testsupport::operators()) {
        SCOPED_TRACE("as " + std::to_string(op));
        // Puts a file with known content, owner and mode at a shared name. The unlink comes first
        // because the round of the previous operator left files under the same names, and O_EXCL
        // refuses a name that exists. The mode is set by chmod at the end, so the umask has no
        // part in it.
        auto plant = [&](const char *name, uid_t owner, mode_t mode) {
            const std::string p = shared + "/" + name;
            ::unlink(p.c_str());
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            EXPECT_EQ(::write(fd, "planted\n", 8), 8);
            ::close(fd);
            EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
            EXPECT_EQ(::chmod(p.c_str(), mode), 0);
            return p;
        };
        const uid_t stranger = testsupport::kStranger;
        // The rows take the two rules apart. The first stranger's file is open to all, so its mode
        // alone would let the operator write, and the owner must decide. The third belongs to the
        // operator, so its mode must decide. The last may be read by others but not written by
        // them, which is no reason to refuse.
        const struct {
            const char *name;
            uid_t owner;
            mode_t mode;
            const char *said;
        } cases[] = {
            {"stranger.log", stranger, 0666, "it belongs to another user"},
            {"strangers-private.log", stranger, 0600, "it belongs to another user"},
            {"open-to-all.log", op, 0666, "others can write it"},
            {"own.log", op, 0644, "opened"},
        };
        for (const auto &c : cases) {
            const std::string p = plant(c.name, c.owner, c.mode);
            // The callable sums up the attempt in one string: the reason when open refuses,
            // otherwise whether a write worked. That string is all that is compared, so a refusal
            // and a failed write can be told from success and from each other.
            const std::string said = testsupport::runAs(op, [&] {
                console::CaptureFile file;
                if (!file.open(p))
                    return file.error();
                return std::string(file.write("session line\n") ? "opened" : "not written");
            });
            // The kernel may refuse another user's file in a shared folder by itself
            // (protected_regular), and an unprivileged operator cannot open a private one.
            if (c.owner == stranger && said == "Permission denied")
                EXPECT_NE(said, "opened");
            else
                EXPECT_EQ(said, c.said) << c.name;
            // The bytes are checked whichever way the refusal came about, by the kernel or by the
            // capture. Only the row expected to open may have gained the session line; in the
            // others the planted line must stand alone.
            EXPECT_EQ(fileBytes(QString::fromStdString(p)),
                      std::string(c.said) == "opened" ? "planted\nsession line\n" : "planted\n")
                << c.name;
        }
        // The uid is part of the name so that the second operator does not meet the file of the
        // first one, which would be an existing file of another user and no new capture.
        const std::string fresh = shared + "/fresh" + std::to_string(op) + ".log";
        EXPECT_EQ(testsupport::runAs(op, [&] {
                      // With a umask of 0 the kernel takes nothing away from the mode asked for.
                      // If the file still ends up as 0600, the capture itself chose that mode and
                      // did not rely on the user's umask. The old mask is put back right after the
                      // open.
                      const mode_t was = ::umask(0);
                      console::CaptureFile file;
                      const bool opened = file.open(fresh);
                      ::umask(was);
                      return opened ? std::string("opened") : file.error();
                  }),
                  "opened");
        struct stat st {};
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
        // The mask 07777 takes in the set-id and sticky bits as well as the nine permission bits,
        // so the comparison also fails if one of those were set.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, op);
    }
}

// A disk that fills during a capture: the capture stops on its last whole line and says
// why; the next capture, once there is room, starts on a line of its own, and so does one
// appended to a file a killed run cut in the middle of a line.
TEST_F(CaptureFileTest, AFullDiskEndsTheCaptureOnItsLastWholeLine) {
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    const std::string where = at("disk");
    ASSERT_EQ(::mkdir(where.c_str(), 0755), 0);
    // The small file system is set up over the folder made above. Where that is not possible the
    // object tests false and carries the reason, and the test is skipped, not failed.
    testsupport::SmallDisk disk(where, 64, 16);
    if (!disk)
        GTEST_SKIP() << "a small file system cannot be had here: " << disk.error;
    for (const uid_t op : testsupport::operators()) {
        SCOPED_TRACE("as " + std::to_string(op));
        const std::string p = where + "/capture" + std::to_string(op) + ".log";
        // The length counts later: 23 characters of time, 8 for the address and the sign with
        // their spaces, 70 of text and the line feed make 102. With all lines equally long, a cut
        // one shows in the size of the file.
        const std::string line = "2026-12-15T16:18:51.123 T001 < " + std::string(70, 'r') + "\n"; // 102 bytes
        EXPECT_EQ(testsupport::runAs(op, [&] {
                      console::CaptureFile file;
                      if (!file.open(p))
                          return file.error();
                      // The loop is bounded at 10000 lines, about 1 MB. Should the disk not fill
                      // by then, the text \"never full\" comes back and fails the comparison, so
                      // the test cannot run on without end.
                      for (int i = 0; i < 10000; ++i)
                          if (!file.write(line))
                              return file.error() + (file.isOpen() ? " (still open)" : "");
                      return std::string("never full");
                  }),
                  "No space left on device");
        const QByteArray bytes = fileBytes(QString::fromStdString(p));
        // Zero is a multiple of 102 too, so an empty file has to be ruled out before the size is
        // divided below.
        ASSERT_GT(bytes.size(), 0);
        EXPECT_TRUE(bytes.endsWith('\n'));
        // For example 1020 bytes are ten whole lines, while 1050 would mean that 30 bytes of an
        // eleventh were left when the space ran out. A short write therefore has to be taken back,
        // not just reported.
        EXPECT_EQ(bytes.size() % static_cast<qsizetype>(line.size()), 0) << "a part of a line stayed";
        ::unlink(p.c_str());
    }
    // Room again; a file that a killed run left in the middle of a line.
    for (const auto &e : QDir(QString::fromStdString(where)).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QString::fromStdString(where) + '/' + e);
    const std::string cut = where + "/cut.log";
    {
        QFile f(QString::fromStdString(cut));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The second line has no line feed, as after a kill in the middle of a write. In the
        // expected result one stands between \"half a li\" and \"next\": the cut line is kept as
        // it is, and the new one does not run on from it.
        f.write("whole\nhalf a li");
    }
    console::CaptureFile file;
    ASSERT_TRUE(file.open(cut)) << file.error();
    ASSERT_TRUE(file.write("next\n"));
    file.close();
    EXPECT_EQ(fileBytes(QString::fromStdString(cut)), "whole\nhalf a li\nnext\n");
}

// ---- the window ------------------------------------------------------------------------------

struct MenuEntry {
    QString text;
    bool enabled;
    // An entry that cannot be checked reports false here, so the field can be compared for all
    // entries alike.
    bool checked;
    // The defaulted comparison takes in all three fields, which lets a test compare a whole menu
    // with one EXPECT_EQ on the vectors, including the order of the entries and their number.
    bool operator==(const MenuEntry &) const = default;
};

// Drives the reply log the way a user does: openTerminal brings the window up on a terminal,
// sendTyped and useMenu act on it, and captured with events read back what reached the capture
// file. The window itself comes from ConsoleFixture, and a test may drop it and call start again
// to play a second run with the same settings.
class ReplyLogWindow : public ConsoleFixture {
protected:
    // Mode 4, the channel open to the terminal (5 has three messages waiting).
    void openTerminal(int address = 5) {
        // The settings are written before start, because the window takes its mode and address
        // from them as it comes up. The \"0\" in the label below shows that the terminal was
        // really reached. A failed ASSERT leaves just this helper; the calling test goes on.
        setSetting("CommPort", "OptMode", "4");
        setSetting("CommPort", "TermNumb", QString::number(address));
        ASSERT_TRUE(start());
        find<QPushButton>("cmdInit")->click();
        find<QPushButton>("cmdSetTerm")->click();
        ASSERT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
        forgetStartUp();
    }
    console::ReplyLog *log() { return find<console::ReplyLog>("lstReply"); }

    // A right click in the log opens its menu; the entry is clicked when it is given, else
    // the menu is closed. What the menu offered, in order.
    std::vector<MenuEntry> useMenu(const QString &entry = {}) {
        std::vector<MenuEntry> offered;
        bool opened = false;
        // The timer is set before the click is sent, because the open menu runs an event loop of
        // its own inside sendEvent, and the lambda runs in that loop. It may therefore use the
        // locals by reference: it has run by the time sendEvent returns. If no menu comes up,
        // opened stays false and the check below reports it.
        QTimer::singleShot(0, form.get(), [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions()) {
                // Separators are left out, so positions in the result count entries only: Show
                // Time Stamps is 4 and Stop Capture is 6, which is how the tests reach them.
                if (a->isSeparator())
                    continue;
                // The state is noted before anything is clicked. A test that wants to see the
                // effect of an entry, such as its check mark, has to open the menu a second time.
                offered.push_back({a->text(), a->isEnabled(), a->isChecked()});
                if (a->text() == entry)
                    chosen = a;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        const QPoint at(10, 10);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, log()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(log()->viewport(), &click);
        EXPECT_TRUE(opened) << "a right click opens the menu";
        return offered;
    }
    void clickLine(int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // visualItemRect answers in the coordinates of the viewport, so the click is sent to the
        // viewport and not to the list widget around it.
        QTest::mouseClick(log()->viewport(), Qt::LeftButton, keys, log()->visualItemRect(log()->item(row)).center());
    }
    void sendTyped(const QString &text) {
        auto *box = find<QComboBox>("cmbSend");
        box->setFocus();
        box->setEditText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // The capture file's lines, each split into its time and the rest.
    std::vector<std::pair<QDateTime, QString>> captured(const QString &file) {
        // Group 1 is the time, group 2 the address, the sign and the text. The address must be
        // three digits, so a line written without a terminal, with T---, would be reported as not
        // matching.
        static const QRegularExpression line(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (T\\d{3} [<>!*] .*)$"));
        std::vector<std::pair<QDateTime, QString>> lines;
        const QByteArray bytes = fileBytes(file);
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << "the last line is whole";
        // Splitting after the last line feed leaves an empty piece, which is skipped. Latin-1 then
        // turns each byte into one character, so a byte that was not escaped would stay visible in
        // the comparison and not be lost in decoding.
        for (const QByteArray &raw : bytes.split('\n')) {
            if (raw.isEmpty())
                continue;
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
            EXPECT_TRUE(m.hasMatch()) << raw.toStdString();
            if (m.hasMatch())
                lines.emplace_back(QDateTime::fromString(m.captured(1), Qt::ISODateWithMs), m.captured(2));
        }
        return lines;
    }
    // Drops the times, which differ from run to run, so that the rest can be compared with fixed
    // texts.
    static QStringList events(const std::vector<std::pair<QDateTime, QString>> &lines) {
        QStringList texts;
        for (const auto &l : lines)
            texts << l.second;
        return texts;
    }
};

TEST_F(ReplyLogWindow, MenuOffersItsEntriesAndCopiesSelectsAndClearsThroughThem) {
    openTerminal();
    const std::vector<MenuEntry> expected = {
        {"Copy", true, false},
        {"Select All", true, false},
        {"Clear", true, false},
        {QStringLiteral("Save As\u2026"), true, false},
        {"Show Time Stamps", true, false},
        {QStringLiteral("Capture to File\u2026"), true, false},
        {"Stop Capture", false, false}, // nothing is being captured
    };
    EXPECT_EQ(useMenu(), expected);

    for (const char *command : {"ECHO one", "ECHO two", "ECHO three", "ECHO four"})
        sendTyped(command);
    ASSERT_EQ(replyLog(), (QStringList{"one", "two", "three", "four"}));
    // What this empties is the record of library calls, not the reply log, whose last row is still
    // current on the next line. Without it the four ECHO commands would be found by the check at
    // the end that the menu sent nothing.
    clearLog();
    EXPECT_EQ(log()->currentRow(), 3) << "the last line stays selected after each addition";

    // Click the first line, Shift+click the second, Ctrl+click the fourth: three lines.
    QApplication::clipboard()->clear();
    // The plain click selects row 0, Shift extends the selection to row 1 and Ctrl adds row 3
    // alone. Row 2 stays out, so the copied text shows that a selection with a gap is kept, in the
    // order of the log and with a line feed after each line.
    clickLine(0);
    clickLine(1, Qt::ShiftModifier);
    clickLine(3, Qt::ControlModifier);
    useMenu("Copy");
    EXPECT_EQ(QApplication::clipboard()->text(), "one\ntwo\nfour\n");

    // Ctrl+C in the log copies the selection too, not only the current line.
    clickLine(2);
    clickLine(3, Qt::ShiftModifier);
    log()->setFocus();
    QTest::keyClick(log(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "three\nfour\n");

    useMenu("Select All");
    EXPECT_EQ(log()->selectedItems().size(), 4);
    useMenu("Clear");
    EXPECT_EQ(log()->count(), 0);
    EXPECT_TRUE(callLog().find("SendCommand") == std::string::npos) << "the menu sends nothing";
}

TEST_F(ReplyLogWindow, TimeStampsShowTheArrivalInOrderAndAreRemembered) {
    openTerminal();
    // The limits are widened by a millisecond on each side, so that rounding to whole milliseconds
    // cannot put an arrival just outside them.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    sendTyped("ECHO first");
    sendTyped("MEM 0100");
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    const QStyleOptionViewItem plainOption;
    // The width is measured while the stamps are still off, for the comparison further down: the
    // text that shownLines reports could carry the time without the delegate making room to paint
    // it.
    const int plainWidth = log()->itemDelegate()->sizeHint(plainOption, log()->model()->index(0, 0)).width();

    useMenu("Show Time Stamps");
    EXPECT_TRUE(useMenu()[4].checked);
    EXPECT_EQ(setting("ReplyLog", "TimeStamps"), "1");
    const QStringList shown = log()->shownLines(false);
    ASSERT_EQ(shown.size(), 2);
    static const QRegularExpression stamped(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    // Each line keeps the whole moment it arrived and shows its local time of day: checked
    // on the whole moment, so that a run across midnight holds as well.
    QDateTime last;
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch m = stamped.match(shown[i]);
        ASSERT_TRUE(m.hasMatch()) << shown[i].toStdString();
        EXPECT_EQ(m.captured(2), replyLog()[i]) << "the line itself follows its time";
        const QDateTime arrived =
            QDateTime::fromMSecsSinceEpoch(log()->item(i)->data(console::ReplyLog::StampRole).toLongLong());
        // The stored value is a moment in milliseconds since the epoch; the shown text is just its
        // local time of day. Formatting the one must give the other, which ties the text on screen
        // to the moment kept with the item.
        EXPECT_EQ(m.captured(1).toStdString(), arrived.time().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString());
        EXPECT_GE(arrived, before);
        EXPECT_LE(arrived, after);
        EXPECT_TRUE(!last.isValid() || last <= arrived) << "in the order they came";
        last = arrived;
    }
    EXPECT_GT(log()->itemDelegate()->sizeHint(plainOption, log()->model()->index(0, 0)).width(), plainWidth)
        << "the painted line carries the time too";
    // The 16 bytes of the dump get a text column: HELLO, then a dot for 0A and for each of the
    // nine 00 bytes, ten in all, then 7F as its own character. No time stands in front, since the
    // stamp is kept apart from the line's text.
    EXPECT_EQ(replyLog()[1], QString::fromLatin1("MEM 0100 48454C4C4F0A0000000000000000007F    HELLO..........\x7F"))
        << "the line itself is still the rendered reply";

    // The window is destroyed and a new one started on the same settings, which stands for a
    // second run of the program. Turning the stamps off then stores \"0\", so the choice to hide
    // them is kept as well.
    form.reset();
    ASSERT_TRUE(start());
    EXPECT_TRUE(log()->timeStampsShown()) << "remembered across runs";
    useMenu("Show Time Stamps");
    EXPECT_FALSE(log()->timeStampsShown());
    EXPECT_EQ(setting("ReplyLog", "TimeStamps"), "0");
}

// Another user's link in a shared folder at the chosen name: refused with the reason, and
// the operator's file it names keeps its bytes.
TEST_F(ReplyLogWindow, SaveAsOntoAnotherUsersLinkIsRefused) {
    const auto planted =
        testsupport::plantStrangersLink(dir.path().toStdString(), path("shared").toStdString(), "replies.txt");
    if (!planted)
        GTEST_SKIP() << "another user's link needs root to be made";
    openTerminal();
    sendTyped("ECHO a");
    const QString link = QString::fromStdString(planted.link);
    // The answer of the file dialog is set up before the menu is used, because the dialog is asked
    // for while the click on the entry is still being handled. The other tests that pick a file
    // keep the same order.
    scripted->chooseFiles({link});
    useMenu(QStringLiteral("Save As\u2026"));
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "The reply log was not saved to " + link + ": is a symbolic link of another user in a folder others can write: not followed");
    EXPECT_EQ(fileBytes(QString::fromStdString(planted.file)), "private");
}

TEST_F(ReplyLogWindow, SaveAsWritesTheLogAsShownAndSaysWhenItCannot) {
    openTerminal();
    sendTyped(QString::fromLatin1("ECHO a\x01z"));
    sendTyped("MEM 0100");
    scripted->chooseFiles({path("replies.txt")});
    useMenu(QStringLiteral("Save As\u2026"));
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    EXPECT_TRUE(scripted->fileRequests[0].save);
    // The dialog was asked to confirm before an existing file is replaced, so the log itself need
    // not ask again.
    EXPECT_TRUE(scripted->fileRequests[0].confirmOverwrite);
    // A control byte shows as \x01, so each log line stays one line of the file; the dump's
    // 7F is its character, in UTF-8.
    EXPECT_EQ(fileBytes(path("replies.txt")),
              "a\\x01z\nMEM 0100 48454C4C4F0A0000000000000000007F    HELLO..........\x7F\n");
    EXPECT_TRUE(scripted->messages.empty());

    // A folder stands at the chosen name, so the file cannot be written. Only the start of the
    // message is compared, up to the colon before the reason.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    scripted->chooseFiles({path("taken")});
    useMenu(QStringLiteral("Save As\u2026"));
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_TRUE(scripted->messages[0].text.startsWith("The reply log was not saved to " + path("taken") + ": "))
        << scripted->messages[0].text.toStdString();
}

// Replies are labelled with the terminal that answered: in mode 4 a SetTerminal that failed
// leaves the terminal chosen before, and in mode 3 only the direct terminal (address 0)
// answers, whatever the greyed address box shows.
TEST_F(ReplyLogWindow, CaptureLabelsEachReplyWithTheTerminalThatAnswered) {
    // An empty failedAddress marks the mode in which no other terminal is tried. In both rows the
    // address box ends up showing 12, and the expected labels are T001 and T000, so a label taken
    // from the box would fail either way.
    const struct {
        const char *mode;
        QString failedAddress; // typed and selected, and no terminal is there
        QStringList expected;
    } cases[] = {
        {"4", QStringLiteral("12"),
         {"T001 > MEM 0200", "T001 < MEM 0200 5465726D696E616C2031206D656D6F72"}},
        {"3", QString(), {"T000 > MEM 0200", "T000 < MEM 0200 5465726D696E616C2031206D656D6F72"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        form.reset();
        setSetting("CommPort", "OptMode", c.mode);
        setSetting("CommPort", "TermNumb", "1");
        ASSERT_TRUE(start());
        find<QPushButton>("cmdInit")->click();
        find<QPushButton>("cmdSetTerm")->click();
        ASSERT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
        auto *box = find<QLineEdit>("txtSetTerm");
        if (!c.failedAddress.isEmpty()) {
            box->setFocus();
            // Selecting the old text first makes the typed digits replace it; otherwise they would
            // be added to the address already there.
            box->selectAll();
            QTest::keyClicks(box, c.failedAddress);
            find<QPushButton>("cmdSetTerm")->click();
            ASSERT_EQ(find<QLabel>("lblSetTerm")->text(), "-1") << "no terminal at " << c.failedAddress.toStdString();
        } else {
            box->setText(QStringLiteral("12")); // what an earlier mode left in the greyed box
        }
        // One file for each mode: captures append, so with a shared name the second round would
        // also read back the lines of the first.
        const QString file = path(QStringLiteral("mode%1.log").arg(QLatin1String(c.mode)));
        scripted->chooseFiles({file});
        useMenu(QStringLiteral("Capture to File\u2026"));
        sendTyped("MEM 0200");
        EXPECT_EQ(events(captured(file)), c.expected);
        find<QPushButton>("cmdExit")->click();
    }
}

TEST_F(ReplyLogWindow, CaptureRecordsCommandsRepliesMessagesAndFailuresAcrossRuns) {
    openTerminal();
    const QString file = path("session.log");
    scripted->chooseFiles({file});
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    useMenu(QStringLiteral("Capture to File\u2026"));
    auto *strip = find<QLabel>("lblCapture");
    // isVisibleTo asks whether the label would show if the log did, so the answer does not depend
    // on the window being visible on a screen.
    EXPECT_TRUE(strip->isVisibleTo(log()));
    EXPECT_TRUE(strip->toolTip().endsWith(file)) << strip->toolTip().toStdString();
    EXPECT_EQ(setting("ReplyLog", "Capture"), "1");
    EXPECT_EQ(setting("ReplyLog", "CaptureFile"), file.toStdString());
    EXPECT_TRUE(useMenu()[6].enabled) << "Stop Capture";

    sendTyped("MEM 0100");
    sendTyped("BOGUS");
    find<QPushButton>("cmdGetMsgEx")->click();
    // An escape byte, a byte above ASCII and a backslash go through in both directions. All three
    // must appear as \\x escapes in the sent line and in the reply, the backslash as \\x5C.
    sendTyped(QString::fromLatin1("ECHO \x1B\xE9\\"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    const auto lines = captured(file);
    // The reply to MEM is recorded without the text column that the window adds, and a failed
    // command gets a line with the function, its result and the reason. The message fetched by the
    // button appears as received, with no sent line before it.
    EXPECT_EQ(events(lines), (QStringList{
                                 "T005 > MEM 0100",
                                 "T005 < MEM 0100 48454C4C4F0A0000000000000000007F", // as the library gave it
                                 "T005 > BOGUS",
                                 "T005 ! SendCommand -1 Command not recognised",
                                 "T005 < BADGE 00417 IN",
                                 "T005 > ECHO \\x1B\\xE9\\x5C",
                                 "T005 < \\x1B\\xE9\\x5C",
                             }));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_GE(lines[i].first, before.addMSecs(-1)) << "local time: " << i;
        EXPECT_LE(lines[i].first, after) << i;
        if (i > 0) {
            EXPECT_LE(lines[i - 1].first, lines[i].first) << "in order: " << i;
        }
    }

    // The next run captures again, to the end of the same file: the message that PollTerm
    // of the poller panel fetches, and one that the hosted control hands over in monitor mode.
    form.reset();
    setSetting("CommPort", "OptMode", "1");
    ASSERT_TRUE(start());
    EXPECT_TRUE(find<QLabel>("lblCapture")->isVisibleTo(log()));
    find<QPushButton>("cmdInit")->click();
    find<QPushButton>("cmdInitV58")->click();
    find<QLineEdit>("txtAddrV58Term")->setText("5");
    find<QPushButton>("cmdPollTerm")->click();
    find<QCheckBox>("chkMonitor")->click();
    // The property is set from a short, and OnePolling then makes the control poll that one
    // address, so the message arrives at a known point and not on a timer.
    form->tarnex()->setProperty("PollThis", short(5));
    QMetaObject::invokeMethod(form->tarnex(), "OnePolling");
    sendTyped("SHOW 1"); // Enter in message mode: SendMessage through the control
    // The first of terminal 5's messages went to GetMsgEx above.
    ASSERT_EQ(replyLog(), (QStringList{"BADGE 00932 OUT", "005> DOOR 2 OPEN"}));
    const QStringList resumed = events(captured(file));
    // Seven lines from the first run and seven from this one. The size is asserted before mid(7)
    // picks out the second half, so a missing line is reported with the whole list.
    ASSERT_EQ(resumed.size(), 14) << resumed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(resumed.first(), "T005 > MEM 0100") << "appended, never replaced";
    // The first run closed its channel, the next opened its own: both in the record.
    EXPECT_EQ(resumed.mid(7), (QStringList{"T005 * ExitCOMM result 0", "T005 * ResetV58 result 0",
                                           "T005 * InitCOMM mode 1 result 1016", "T005 * InitV58 1 1 254 result 0",
                                           "T005 < BADGE 00932 OUT", "T005 < DOOR 2 OPEN", "T005 > SHOW 1"}));

    useMenu("Stop Capture");
    EXPECT_FALSE(find<QLabel>("lblCapture")->isVisibleTo(log()));
    EXPECT_EQ(setting("ReplyLog", "Capture"), "0");
    find<QCheckBox>("chkMonitor")->click();
    // The command goes out after the capture was stopped, so the count of 14 would grow if the
    // file were still being written.
    sendTyped("ECHO after");
    EXPECT_EQ(events(captured(file)).size(), 14) << "nothing after Stop Capture";
}

TEST_F(ReplyLogWindow, CaptureThatCannotStartSaysWhyAndStaysOff) {
    openTerminal();
    // The link's target does not exist. An open that followed the link and created the file would
    // leave elsewhere.log behind, which is what the check further down looks for.
    ASSERT_EQ(::symlink(path("elsewhere.log").toLocal8Bit().constData(), path("link.log").toLocal8Bit().constData()),
              0);
    scripted->chooseFiles({path("link.log")});
    useMenu(QStringLiteral("Capture to File\u2026"));
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text,
              "Cannot capture to " + path("link.log") + ": it is a symbolic link. The session is not captured.");
    EXPECT_FALSE(find<QLabel>("lblCapture")->isVisibleTo(log()));
    // No value at all is expected here, not \"0\": a capture that never started leaves the
    // settings as they were. A remembered one that is refused at start-up, below, is set to \"0\".
    EXPECT_FALSE(setting("ReplyLog", "Capture"));
    EXPECT_FALSE(QFile::exists(path("elsewhere.log")));

    // A remembered capture whose file became a FIFO is refused at start-up, once.
    ASSERT_EQ(::mkfifo(path("fifo.log").toLocal8Bit().constData(), 0600), 0);
    form.reset();
    setSetting("ReplyLog", "Capture", "1");
    setSetting("ReplyLog", "CaptureFile", path("fifo.log"));
    // The refusal of the link is still in the list, so it is emptied first; the count of one then
    // speaks for the start-up alone.
    scripted->messages.clear();
    ASSERT_TRUE(start());
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_TRUE(scripted->messages[0].text.contains("is not a regular file")) << scripted->messages[0].text.toStdString();
    // With the setting back at \"0\" the following start does not try the FIFO again and shows no
    // message.
    EXPECT_EQ(setting("ReplyLog", "Capture"), "0");
}

TEST_F(ReplyLogWindow, APathTheSettingsFileCannotHoldCapturesButIsNotRemembered) {
    openTerminal();
    const QString odd = path("two\nlines.log");
    scripted->chooseFiles({odd});
    useMenu(QStringLiteral("Capture to File\u2026"));
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "The name of the capture file cannot be kept in the settings file: the "
                                          "next start will not capture.");
    EXPECT_TRUE(find<QLabel>("lblCapture")->isVisibleTo(log()));
    sendTyped("ECHO kept");
    EXPECT_EQ(events(captured(odd)), (QStringList{"T005 > ECHO kept", "T005 < kept"}));
    EXPECT_EQ(setting("ReplyLog", "Capture"), "0");
    EXPECT_FALSE(setting("ReplyLog", "CaptureFile"));
    // The search is for the part after the line feed. Written as it is, the path would have broken
    // in two and left \"lines.log\" as a line of its own in the settings file.
    EXPECT_EQ(settingsFileBytes().find("lines.log"), std::string::npos) << "no line of the path in the file";
}

// ---- a failed call in the reply log ------------------------------------------------------------

TEST_F(ReplyLogWindow, AFailedCallLeavesOneLineWithItsReasonAndTheNextSuccessClearsGetError) {
    openTerminal(1); // no messages waiting
    // The button is set beforehand and checked again at the end. A reply that starts with an
    // exclamation mark can change this state, so a failure line mistaken for such a reply would
    // show here.
    auto *driveA = find<QRadioButton>("optDrive_0");
    driveA->setChecked(true);
    auto *address = find<QLineEdit>("txtSetTerm");
    struct Case {
        const char *typed;  // into the command box, sent with Enter
        const char *button; // or this button pressed
        const char *forced; // the library function made to fail (GetError keeps the last reason)
        const char *line;
        const char *error;
    } cases[] = {
        {"BOGUS", nullptr, nullptr, "SendCommand(BOGUS) -1: Command not recognised", "8"},
        // A "!" in the command is no change of the terminal's state, and a MEM command no dump.
        {"!    !", nullptr, nullptr, "SendCommand(!    !) -1: Command not recognised", "8"},
        {"MEM 0100 48454C4C4F0A0000000000000000007F", nullptr, "SendCommand",
         "SendCommand(MEM 0100 48454C4C4F0A0000000000000000007F) -1: Command not recognised", "8"},
        {nullptr, "cmdGetResponse", nullptr, "GetResponse() -1: Time-out: no answer from terminal", "2"},
        {nullptr, "cmdSetTerm", nullptr, "SetTerminal(9) -1: No terminal at this address", "5"},
    };
    // The rows run in this order for a reason: the third forces a failure without a new reason, so
    // its \"not recognised\" and the 8 are what the rows before it left in GetError. Moved to the
    // front it would have no such reason to show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The failure is armed right before the action and holds for the next call of that
        // function, so that call is the one to return -1.
        if (c.forced)
            ostrelsim_fail_next(c.forced, -1);
        if (c.typed) {
            sendTyped(QString::fromLatin1(c.typed));
        } else {
            // Address 9 has no terminal. QByteArray compares the characters; comparing the two C
            // strings directly would compare their addresses.
            if (QByteArray(c.button) == "cmdSetTerm")
                address->setText("9");
            find<QPushButton>(c.button)->click();
        }
        ASSERT_FALSE(replyLog().isEmpty());
        EXPECT_EQ(replyLog().last().toStdString(), c.line);
        EXPECT_EQ(find<QLabel>("lblGetError")->text().toStdString(), c.error) << "without pressing GetError";
        EXPECT_FALSE(find<QLabel>("lblGetErrorMsg")->text().isEmpty());
    }
    EXPECT_EQ(replyLog().size(), 5) << "one line per failed call";
    EXPECT_TRUE(driveA->isChecked()) << "no failure line is taken for the terminal's state change";
    for (const QString &line : replyLog()) {
        EXPECT_FALSE(line.startsWith('!'));
        // Rendering a failure line gives the same line back. The one with a MEM command in it must
        // not gain a text column, as a real dump would.
        EXPECT_EQ(console::RenderReplyLine(line.toLatin1().toStdString()), line.toLatin1().toStdString());
    }

    address->setText("1");
    find<QPushButton>("cmdSetTerm")->click();
    EXPECT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
    EXPECT_EQ(find<QLabel>("lblGetError")->text(), "") << "cleared by the next success";
    EXPECT_EQ(find<QLabel>("lblGetErrorMsg")->text(), "");
    EXPECT_EQ(replyLog().size(), 5) << "a success of SetTerminal logs nothing";
}

TEST_F(ReplyLogWindow, TheAutomaticPollLogsNoFailures) {
    openTerminal(1);
    find<QCheckBox>("chkAutoCom")->setChecked(true);
    for (int i = 0; i < 3; ++i) {
        form->ComTimerTick(); // nothing waiting: GetResponse answers -1 each time
        // The tick and what it sets off are settled before the next one, so that three ticks make
        // three separate calls, as counted below.
        settleTimerCall();
    }
    // This count shows that the poll really ran and failed three times. Without it an empty reply
    // log would also pass if the ticks did nothing.
    EXPECT_EQ(testsupport::occurrences(callLog(), "GetResponse("), 3u);
    EXPECT_EQ(find<QLabel>("lblGetRet")->isVisible(), false);
    EXPECT_TRUE(replyLog().isEmpty());
    // The automatic poll does not even ask for the reason of a failure, so nothing is fetched that
    // would then be thrown away.
    EXPECT_EQ(callLog().find("GetError"), std::string::npos);
}

// ---- transfers and scripts in the capture ------------------------------------------------------

TEST_F(ReplyLogWindow, TransfersAndScriptsWriteAStartAndAnEndLine) {
    openTerminal();
    const QString file = path("session.log");
    scripted->chooseFiles({file});
    useMenu(QStringLiteral("Capture to File\u2026"));
    const QString sent = path("note.txt");
    {
        QFile f(sent);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each line is 8 characters plus CR and LF, so the two make the 20 bytes that the start
        // and end lines name. The block closes the file before it is dropped on the button.
        f.write("line one\r\nline two\r\n");
    }
    const auto [entered, dropped] = dropFiles(find<QWidget>("cmdSendFile"), {sent},
                                                Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    ASSERT_TRUE(dropped);
    const QString script = path("rig.opx");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ECHO a\nBOGUS\n");
    }
    scripted->chooseFiles({script});
    QTest::keyClick(find<QComboBox>("cmbSend"), Qt::Key_F3);
    const QStringList lines = events(captured(file));
    // The time taken differs from run to run, so it is replaced by a fixed text before the
    // comparison, while the pattern still demands seconds with three decimals.
    static const QRegularExpression took(QStringLiteral(" in \\d+\\.\\d{3} s$"));
    QStringList shape;
    // The loop variable is a copy, because replace changes the string in place and the list being
    // walked is const.
    for (QString l : lines)
        shape << l.replace(took, QStringLiteral(" in N s"));
    // The script is 7 + 6 = 13 bytes, and rows count from 1, so BOGUS is row 2. The lines of its
    // commands stand between its start and its end, in the order they ran.
    EXPECT_EQ(shape, (QStringList{
                         "T005 * SendFile start " + sent + " -> note.txt 20 bytes",
                         "T005 * SendFile end " + sent + " -> note.txt 20 bytes result 2 in N s",
                         "T005 * Script start " + script + " 13 bytes",
                         "T005 > ECHO a",
                         "T005 < a",
                         "T005 > BOGUS",
                         "T005 ! SendCommand -1 Command not recognised",
                         "T005 * Script end " + script + " 13 bytes failed at row 2 in N s",
                     }));
}

// ---- the program killed, and the headless log ----------------------------------------------------

class CaptureProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString bin = QCoreApplication::applicationDirPath();
        // The program is copied into the test's own folder because it reads Moxtrel.INI from
        // beside itself. Each test can write its own settings there without touching those of the
        // build folder or of another test.
        program = dir.filePath(QStringLiteral("moxtrel"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/moxtrel"), program));
        // The window driven from the command line, with the same settings file beside it.
        windowProgram = dir.filePath(QStringLiteral("moxtrel-shot"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/moxtrel-shot"), windowProgram));
        // The child gets this environment and not the plain one of the test: the simulator
        // variables are taken out so that a setting of the caller cannot change the replies, and
        // the offscreen platform lets the window run without a display.
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MOXTREL_SIM_WORLD"));
        env.remove(QStringLiteral("MOXTREL_SIM_TIME")); // the line takes its time: a long run is still running when killed
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MOXTREL_DORVC_LIB"), bin + QStringLiteral("/libdorvc.so"));
        env.insert(QStringLiteral("MOXTREL_VEL58C_LIB"), bin + QStringLiteral("/libvel58c.so"));
        env.insert(QStringLiteral("MOXTREL_PLUGIN_PATH"), bin);
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), bin); // the copy's run path names only its own folder
    }
    void writeFile(const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Waits (bounded) until the file holds `lines` lines, then kills the program outright.
    void killOnceCaptured(QProcess &p, const QString &file, int lines) {
        // At most 400 waits of 50 ms, 20 seconds in all. If the lines have not come by then, the
        // assertion below fails and prints what the program wrote to its standard error.
        for (int i = 0; i < 400 && fileBytes(file).count('\n') < lines; ++i)
            QTest::qWait(50);
        ASSERT_GE(fileBytes(file).count('\n'), lines) << p.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        // SIGKILL cannot be caught, so the program has no chance to flush or close anything: what
        // the file holds had already left the process. CrashExit also shows that it was still
        // running and had not finished by itself.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    // Every line of the file is a whole capture line.
    static QStringList wholeLines(const QString &file) {
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (T\\d{3} [<>!*] .*)$"));
        const QByteArray bytes = fileBytes(file);
        EXPECT_TRUE(bytes.endsWith('\n')) << "no half line at the end";
        QStringList events;
        for (const QByteArray &raw : bytes.split('\n')) {
            if (raw.isEmpty())
                continue;
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
            EXPECT_TRUE(m.hasMatch()) << raw.toStdString();
            // A line that does not match is reported above and adds an empty text here, so the
            // lines after it keep their positions for tests that go by index.
            events << m.captured(1);
        }
        return events;
    }

    QTemporaryDir dir;
    QString program;
    QString windowProgram;
    QProcessEnvironment env;
};

TEST_F(CaptureProgram, TheWindowsRememberedCaptureIsWholeAfterSigkill) {
    const QString file = dir.filePath(QStringLiteral("session.log"));
    // Capture is already on in the settings, so the window has to start it by itself, and early
    // enough that opening the channel is in the file as well.
    writeFile("Moxtrel.INI", "[CommPort]\nOptMode=3\nTermNumb=1\n[ReplyLog]\nCapture=1\nCaptureFile=" +
                                 file.toLocal8Bit() + "\n");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(windowProgram, {"/DEFCOM", "--type", "MEM 0100", "--type", "ECHO done"});
    ASSERT_TRUE(p.waitForStarted());
    // Two lines for opening the channel and two for each of the two commands make six, so the kill
    // comes when the last expected line has just been written.
    killOnceCaptured(p, file, 6);
    EXPECT_EQ(wholeLines(file), (QStringList{"T000 * InitCOMM mode 3 result 1016", "T000 * SetTerminal 0 result 0",
                                             "T000 > MEM 0100", "T000 < MEM 0100 48454C4C4F0A0000000000000000007F",
                                             "T000 > ECHO done", "T000 < done"}));
}

TEST_F(CaptureProgram, HeadlessLogToAFileOrStandardErrorAndWholeWhenKilledMidRun) {
    // The window's remembered capture is the window's: a script run writes only its --log.
    const QString windowCapture = dir.filePath(QStringLiteral("window.log"));
    writeFile("Moxtrel.INI", "[CommPort]\nOptMode=3\nTermNumb=1\n[ReplyLog]\nCapture=1\nCaptureFile=" +
                                 windowCapture.toLocal8Bit() + "\n");
    writeFile("short.opx", "ECHO a\nBOGUS\n");
    QByteArray rows;
    // Each row gives a sent and a received line, about 10000 in all, so that the run is still far
    // from its end when it is killed after some 40.
    for (int i = 0; i < 5000; ++i)
        rows += "ECHO row " + QByteArray::number(i) + " of a long run on the line\n";
    writeFile("long.opx", rows);
    // Runs the program to its end, for at most 30 seconds, and returns its exit code. Standard
    // error is read only when the caller passes a place for it.
    auto run = [&](const QStringList &arguments, QByteArray *err) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        if (err)
            *err = p.readAllStandardError();
        return p.exitCode();
    };
    const QString logFile = dir.filePath(QStringLiteral("run.log"));
    const QString script = dir.filePath(QStringLiteral("short.opx"));
    // The script has a row that fails, and the run ends with 2. A log that cannot be opened gives
    // 1 further down, so a caller can tell the two apart.
    EXPECT_EQ(run({"--script", script, "--log", logFile}, nullptr), 2);
    QStringList events = wholeLines(logFile);
    // The channel opened and closed around the script is in the record too.
    ASSERT_EQ(events.size(), 10) << events.join('\n').toStdString();
    EXPECT_EQ(events.mid(0, 2), (QStringList{"T000 * InitCOMM mode 3 result 1016", "T000 * SetTerminal 0 result 0"}));
    EXPECT_EQ(events.mid(3, 4), (QStringList{"T000 > ECHO a", "T000 < a", "T000 > BOGUS",
                                             "T000 ! SendCommand -1 Command not recognised"}));
    // Only the beginning is compared, because the size of the script follows it and, in the end
    // line, the time taken, which varies.
    EXPECT_TRUE(events[2].startsWith("T000 * Script start " + script)) << events[2].toStdString();
    EXPECT_TRUE(events[7].startsWith("T000 * Script end " + script)) << events[7].toStdString();
    EXPECT_EQ(events.mid(8), (QStringList{"T000 * ExitCOMM result 0", "T000 * ResetV58 result 0"}));

    QByteArray err;
    EXPECT_EQ(run({"--script", script, "--log", "-"}, &err), 2);
    // The twelve characters after the T are the time of day with milliseconds, as in 16:18:51.123.
    // The search is for one line within the output, since standard error may carry others.
    EXPECT_TRUE(QString::fromLatin1(err).contains(QRegularExpression(
        "\\n?\\d{4}-\\d\\d-\\d\\dT[0-9:.]{12} T000 ! SendCommand -1 Command not recognised\\n")))
        << err.toStdString();

    EXPECT_EQ(run({"--script", script, "--log", dir.path()}, &err), 1);
    EXPECT_TRUE(err.contains("moxtrel: cannot write the log " + dir.path().toLocal8Bit() + ": it is a folder\n"))
        << err.toStdString();

    const QString killedLog = dir.filePath(QStringLiteral("killed.log"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {"--script", dir.filePath(QStringLiteral("long.opx")), "--log", killedLog});
    ASSERT_TRUE(p.waitForStarted());
    killOnceCaptured(p, killedLog, 40);
    events = wholeLines(killedLog);
    // A full run would write 10000 lines for the rows alone, besides those around them, so a
    // smaller count shows that the kill came in the middle.
    EXPECT_LT(events.size(), 10001) << "killed before the end";
    // Three lines come before the first row: two for the channel and the script's start. Sent
    // lines then stand at 3, 5, 7 and so on, and index 7 is row (7 - 3) / 2 = 2. The loop stops
    // where no line follows, since the kill may fall between a command and its reply.
    for (int i = 3; i + 1 < events.size(); i += 2)
        EXPECT_EQ(events[i], QStringLiteral("T000 > ECHO row %1 of a long run on the line").arg((i - 3) / 2));
    EXPECT_FALSE(QFile::exists(windowCapture));
}

// A name on the command line that is no UTF-8 reaches the file system byte for byte: the
// log of a script run lands under exactly that name.
TEST_F(CaptureProgram, NamesFromTheCommandLineAreKeptByteForByte) {
    writeFile("Moxtrel.INI", "[CommPort]\nOptMode=4\nTermNumb=1\n");
    writeFile("short.opx", "ECHO a\n");
    const std::string folder = dir.path().toStdString();
    // E9 announces a longer UTF-8 sequence but a hyphen follows, and FF never occurs in UTF-8. A
    // detour through text decoding would replace or drop these bytes, and the name would no longer
    // match.
    const std::string log = folder + "/caf\xe9-\xff.log";
    std::vector<std::string> environment;
    for (const QString &e : env.toStringList())
        environment.push_back(e.toStdString());
    // QProcess takes its arguments as QString, which cannot be relied on to carry such bytes, so
    // the program is started with fork and execve. The argument list is taken by value to put the
    // program's path in front.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), program.toStdString());
        // These hold bare pointers into the strings of args and environment, so neither may change
        // after this point. Both arrays end in a null pointer, as execve requires.
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The arrays are ready before the fork, so the child has only plain system calls to make
        // until execve replaces it. If that fails, _exit(127) ends the child without running the
        // test program's exit handlers.
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit code; it is reported as -1, which no exit code can
        // be.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run({"--script", folder + "/short.opx", "--log", log}), 0);
    // The folder is listed with std::filesystem, whose names on Linux are the raw bytes, so the
    // comparison is made on what the file system holds.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_NE(std::find(names.begin(), names.end(), "caf\xe9-\xff.log"), names.end());
    std::ifstream captured(log, std::ios::binary);
    std::stringstream text;
    text << captured.rdbuf();
    // The space before and the line feed after tie the text to a whole reply line. T001 comes from
    // the address in the settings written above.
    EXPECT_NE(text.str().find(" T001 < a\n"), std::string::npos) << text.str();
    // A name the temporary folder cannot take as text.
    for (const auto &e : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(e.path());
}

} // namespace
