// MoreFunctions worked as an operator: time-outs, one parameter, password, meter, clock
// and the parameter list.
#include "setupfixture.h"
#include "shareduser.h"

#include "rules/setuprules.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QComboBox>
#include <QScrollBar>

using testsupport::SetupFixture;
using testsupport::fileBytes;

namespace {

// The simulated world of one terminal at address 1 that holds a password, one parameter and a
// shifted clock. Read as seconds, -200000 is 2 days, 7 hours and 33 minutes back, so the
// terminal's date differs from today's at any hour of the day the test runs.
const char *const PasswordWorld = R"(terminal 1
  password Sesame-42
  param 7 seven
  clock -200000
)";

class MoreFunctionsTest : public SetupFixture {
protected:
    // Mode 3 with the channel open at start-up: address 0 is the direct terminal.
    void startOpen() {
        ASSERT_TRUE(startInMode(3));
        clearLog();
        scripted->beeps = 0;
    }
    void work(std::function<void(QDialog &)> steps) { openWith("cmdMoreFunctions", std::move(steps)); }
};

} // namespace

TEST_F(MoreFunctionsTest, TimeOutsFollowTheirBarsAndAreKept) {
    setSetting("TimeOut", "Rs232", "3");
    startOpen();
    work([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), "More DORVC.DLL Functions..");
        EXPECT_EQ(text(d, "txtSet232TimeOut"), " 3") << "the bar already stands at 57: no rewrite";
        EXPECT_EQ(text(d, "txtWinSockTimeOut"), "2") << "the bar moved to 58 and rewrote the box";
        auto *bar = in<QScrollBar>(d, "vscTOut");
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Home);
        EXPECT_EQ(text(d, "txtSet232TimeOut"), "59") << "top";
        QTest::keyClick(bar, Qt::Key_End);
        EXPECT_EQ(text(d, "txtSet232TimeOut"), "0") << "bottom";
        click(d, "cmdSet232TimeOut");
        EXPECT_EQ(text(d, "lblSet232TimeOut"), "0");

        // The library's whole range is taken, also where the bar cannot follow.
        retype(in<QLineEdit>(d, "txtWinSockTimeOut"), "3600");
        click(d, "cmdWinSockTimeOut");
        EXPECT_EQ(text(d, "lblWinSockTimeOut"), "0");
        EXPECT_EQ(scripted->beeps, 0);
        for (const char *refused : {"3601", "-1"}) {
            retype(in<QLineEdit>(d, "txtWinSockTimeOut"), QString::fromLatin1(refused));
            click(d, "cmdWinSockTimeOut");
            EXPECT_EQ(text(d, "lblWinSockTimeOut"), "") << refused << ": no earlier result stays";
            ASSERT_FALSE(scripted->messages.empty()) << refused;
            EXPECT_EQ(scripted->messages.back().text,
                      QStringLiteral("A time-out is a number of seconds from 0 to 3600: \"%1\" is not set.").arg(refused));
        }
        EXPECT_EQ(scripted->beeps, 2);
        retype(in<QLineEdit>(d, "txtWinSockTimeOut"), "9");
        click(d, "cmdWinSockTimeOut");
        EXPECT_EQ(text(d, "lblWinSockTimeOut"), "0");
    });
    EXPECT_NE(callLog().find("Set232TimeOut(0) = 0"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SetWinSockTimeOut(3600) = 0"), std::string::npos);
    EXPECT_NE(callLog().find("SetWinSockTimeOut(9) = 0"), std::string::npos);
    EXPECT_EQ(callLog().find("SetWinSockTimeOut(3601)"), std::string::npos);
    EXPECT_EQ(setting("TimeOut", "Rs232"), "0");
    EXPECT_EQ(setting("TimeOut", "WinSock"), "9");
    EXPECT_EQ(form->state().serialTimeOut, 0);
}

TEST_F(MoreFunctionsTest, TimeOutBoxWithoutANumberIsRefusedAsOutOfRange) {
    setSetting("TimeOut", "Rs232", "7");
    setSetting("TimeOut", "WinSock", "5");
    startOpen();
    work([&](QDialog &d) {
        struct Box {
            const char *text, *button, *result;
        } boxes[] = {{"txtSet232TimeOut", "cmdSet232TimeOut", "lblSet232TimeOut"},
                     {"txtWinSockTimeOut", "cmdWinSockTimeOut", "lblWinSockTimeOut"}};
        int refusals = 0;
        for (const Box &box : boxes) {
            for (const char *typed : {"", "abc", "  ", "-", "&H", "x5"}) {
                retype(in<QLineEdit>(d, box.text), QString::fromLatin1(typed));
                click(d, box.button);
                ++refusals;
                EXPECT_EQ(text(d, box.result), "") << box.text << " \"" << typed << "\"";
                ASSERT_EQ(scripted->messages.size(), size_t(refusals)) << box.text << " \"" << typed << "\"";
                EXPECT_EQ(scripted->messages.back().text,
                          QStringLiteral("A time-out is a number of seconds from 0 to 3600: \"%1\" is not set.")
                              .arg(QString::fromLatin1(typed)));
            }
        }
        EXPECT_EQ(scripted->beeps, refusals);
        // A typed zero is a number and is set.
        retype(in<QLineEdit>(d, "txtSet232TimeOut"), "0");
        click(d, "cmdSet232TimeOut");
        EXPECT_EQ(text(d, "lblSet232TimeOut"), "0");
    });
    const std::string log = callLog();
    EXPECT_EQ(testsupport::occurrences(log, "Set232TimeOut("), 1u) << "the typed zero only:\n" << log;
    EXPECT_EQ(log.find("SetWinSockTimeOut("), std::string::npos) << log;
    EXPECT_EQ(setting("TimeOut", "WinSock"), "5") << "nothing stored for a refused box";
    EXPECT_EQ(form->state().networkTimeOut, 5);
    EXPECT_EQ(form->state().serialTimeOut, 0);
}

// One parameter is read, refused, unlocked, written and read back. The order matters: the refusal
// has to be seen before the password is sent, since the same click succeeds afterwards.
TEST_F(MoreFunctionsTest, ParameterNeedsThePasswordOfItsTerminal) {
    world(PasswordWorld);
    startOpen();
    work([&](QDialog &d) {
        auto *number = in<QLineEdit>(d, "txtGetParamNum");
        retype(number, "7x");
        EXPECT_EQ(number->text(), "7") << "digits only";
        // This bar runs backwards too, over 0 to 99: 99 - 7 = 92.
        EXPECT_EQ(in<QScrollBar>(d, "vscGetParam")->value(), 92);
        // Reading works without the password; only the write further down is refused.
        click(d, "cmdGetParam");
        EXPECT_EQ(text(d, "lblretParam"), "0");
        EXPECT_EQ(text(d, "txtParamVal"), "seven");

        auto *value = in<QLineEdit>(d, "txtParamVal");
        retype(value, "eight");
        // In a dialog, Enter would normally go on to the default button. The value box has to keep
        // it to itself, or the operator would lose the window while typing.
        QTest::keyClick(value, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "Enter is swallowed";
        click(d, "cmdSetParam");
        EXPECT_EQ(text(d, "lblretParam"), "-1") << "refused without the password";

        auto *password = in<QLineEdit>(d, "txtSetPassword");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        retype(password, "Sesame-42");
        click(d, "cmdSetPassword");
        EXPECT_EQ(text(d, "lblSetPassword"), "0");
        // The value box still holds "eight" from the refused attempt, so the password is the one
        // thing that has changed between -1 and 0.
        click(d, "cmdSetParam");
        EXPECT_EQ(text(d, "lblretParam"), "0");
        // With the box emptied first, "eight" can only come from the terminal and not from what
        // was typed before.
        value->clear();
        click(d, "cmdGetParam");
        EXPECT_EQ(text(d, "txtParamVal"), "eight");
    });
    // The log shows three asterisks in place of the password, so this line proves that the call
    // was made and accepted, not which text was sent.
    EXPECT_NE(callLog().find("SetPassword(\"***\") = 0"), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SetParameter(7, \"eight\") = 0"), std::string::npos);
}

TEST_F(MoreFunctionsTest, ParameterNumberAndItsBarMoveTogether) {
    startOpen();
    work([&](QDialog &d) {
        auto *bar = in<QScrollBar>(d, "vscGetParam");
        auto *number = in<QLineEdit>(d, "txtGetParamNum");
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Home);
        EXPECT_EQ(number->text(), "99");
        QTest::keyClick(bar, Qt::Key_End);
        EXPECT_EQ(number->text(), "0");
        // Retyping with an empty text clears the number. Each of the two buttons then beeps once,
        // which makes 2, and the bar stays at 99, its place for number 0.
        retype(number, "");
        click(d, "cmdGetParam");
        click(d, "cmdSetParam");
        EXPECT_EQ(scripted->beeps, 2) << "an empty number only beeps";
        EXPECT_EQ(bar->value(), 99) << "an empty box leaves the bar";
    });
    // The fragment fits any logged call whose name ends in "Parameter", so one search rules out
    // the write and a read of that name.
    EXPECT_EQ(callLog().find("Parameter("), std::string::npos) << callLog();
}

TEST_F(MoreFunctionsTest, PasswordBoxTakesControlCharactersButNotEnter) {
    startOpen();
    work([&](QDialog &d) {
        auto *password = in<QLineEdit>(d, "txtSetPassword");
        password->setFocus();
        QTest::keyClicks(password, "ab");
        // G is the seventh letter, so Ctrl+G types character 7. With Esc as character 27 the box
        // ends up with four characters: a, b, 7 and 27. Enter adds none.
        QTest::keyClick(password, Qt::Key_G, Qt::ControlModifier);
        QTest::keyClick(password, Qt::Key_Return);
        QTest::keyClick(password, Qt::Key_Escape);
        EXPECT_EQ(password->text(), QString("ab") + QChar(7) + QChar(27)) << "Esc goes in as a character";
        EXPECT_TRUE(d.isVisible()) << "neither Enter nor Esc closes the window";
        click(d, "cmdSetPassword");
    });
    EXPECT_NE(callLog().find("SetPassword(\"***\") = 0"), std::string::npos) << callLog();
}

TEST_F(MoreFunctionsTest, MeterOptions) {
    startOpen();
    work([&](QDialog &d) {
        EXPECT_TRUE(in<QRadioButton>(d, "optMeter_0")->isChecked());
        // Option 0 is already chosen when the window opens, so the test has to go to option 1 and
        // back to see a change for both. Option 1 sends 0 and option 0 sends -1.
        QTest::mouseClick(in<QRadioButton>(d, "optMeter_1"), Qt::LeftButton);
        QTest::mouseClick(in<QRadioButton>(d, "optMeter_0"), Qt::LeftButton);
    });
    const std::string log = callLog();
    const size_t off = log.find("EnableMeter(0)");
    ASSERT_NE(off, std::string::npos) << log;
    // The search starts at the place of the first call, so it also proves the order: a -1 logged
    // before the 0 would not be found.
    EXPECT_NE(log.find("EnableMeter(-1)", off), std::string::npos);
}

// How the window shows a date: the weekday's name, then day, month and year.
QString shownDay(const QDate &date) {
    static const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return QString::fromLatin1(names[date.dayOfWeek() % 7]) + ' ' + date.toString("dd/MM/yy");
}

// The PC's date, read before and after a step: midnight may fall between the two.
struct Days {
    QDate before, after;
    bool holds(const QString &shown, int secondsBack = 0) const {
        return shown == shownDay(QDateTime(before, QTime(12, 0)).addSecs(-secondsBack).date()) ||
               shown == shownDay(QDateTime(after, QTime(12, 0)).addSecs(-secondsBack).date()) ||
               shown == shownDay(QDateTime::currentDateTime().addSecs(-secondsBack).date());
    }
};

TEST_F(MoreFunctionsTest, ClockIsSetFromThePcAndReadBack) {
    world(PasswordWorld); // the terminal's clock 200000 s behind the PC's
    startOpen();
    Days days{QDate::currentDate(), {}};
    work([&](QDialog &d) {
        click(d, "cmdGetDate");
        EXPECT_EQ(text(d, "lblretDate"), "0");
        days.after = QDate::currentDate();
        EXPECT_TRUE(days.holds(text(d, "lblDorvDay"), 200000)) << text(d, "lblDorvDay").toStdString();
        EXPECT_EQ(text(d, "lblDorvDate").size(), 7);

        retype(in<QLineEdit>(d, "txtSetPassword"), "Sesame-42");
        click(d, "cmdSetPassword");
        click(d, "cmdSetDate");
        EXPECT_EQ(text(d, "lblretDate"), "0");
        click(d, "cmdSetTime");
        EXPECT_EQ(text(d, "lblretTime"), "0");

        click(d, "cmdGetDate");
        days.after = QDate::currentDate();
        EXPECT_TRUE(days.holds(text(d, "lblDorvDay"))) << text(d, "lblDorvDay").toStdString();
        click(d, "cmdGetTime");
        const QTime shown = QTime::fromString(text(d, "lblDorvTime"), "HH:mm:ss");
        ASSERT_TRUE(shown.isValid()) << text(d, "lblDorvTime").toStdString();
        const int apart = std::abs(shown.secsTo(QTime::currentTime()));
        EXPECT_LE(std::min(apart, 86400 - apart), 5) << "the clock reads the PC's time (across midnight too)";

        // Fixed dates the terminal holds are shown with their own weekday.
        const struct {
            const char *terminal, *day;
        } fixed[] = {{"1261214", "Mon 14/12/26"}, {"0270103", "Sun 03/01/27"}, {"4240229", "Thu 29/02/24"}};
        for (const auto &f : fixed) {
            ASSERT_EQ(linklibs::Dorvc::instance().SetDate(f.terminal), 0) << f.terminal;
            click(d, "cmdGetDate");
            EXPECT_EQ(text(d, "lblDorvDay"), f.day) << f.terminal;
            EXPECT_EQ(text(d, "lblDorvDate"), f.terminal);
        }

        ostrelsim_fail_next("GetDate", -1);
        click(d, "cmdGetDate");
        EXPECT_EQ(text(d, "lblretDate"), "-1");
        EXPECT_EQ(text(d, "lblDorvDay"), "") << "a failed read leaves the fields empty";
    });
    // The date the PC had when the button was pressed (its weekday rule is checked on fixed
    // days below).
    const std::string log = callLog();
    bool sent = false;
    for (const QDate &day : {days.before, days.after}) {
        const std::string dated = day.toString("yyMMdd").toStdString() + "\") = 0";
        for (char weekday = '0'; weekday <= '6'; ++weekday)
            sent = sent || log.find(std::string("SetDate(\"") + weekday + dated) != std::string::npos;
    }
    EXPECT_TRUE(sent) << log;
}

// The PC's clock fixed on days around a weekend: the weekday digit counts from 0 on a Sunday.
TEST_F(MoreFunctionsTest, DateAndTimeSentAreThePcsWithTheWeekdayCountedFromSunday) {
    startOpen();
    const struct {
        QDateTime pc;
        const char *date, *time;
    } days[] = {
        {QDateTime(QDate(2027, 1, 2), QTime(23, 59, 58)), "6270102", "235958"}, // a Saturday
        {QDateTime(QDate(2027, 1, 3), QTime(0, 0, 1)), "0270103", "000001"},    // a Sunday
        {QDateTime(QDate(2027, 1, 4), QTime(9, 5, 7)), "1270104", "090507"},    // a Monday
        {QDateTime(QDate(2024, 2, 29), QTime(12, 30, 0)), "4240229", "123000"}, // a Thursday
    };
    struct Restore {
        ~Restore() { platform::setPcClock(QDateTime()); }
    } restore;
    work([&](QDialog &d) {
        for (const auto &day : days) {
            SCOPED_TRACE(day.date);
            platform::setPcClock(day.pc);
            clearLog();
            click(d, "cmdSetDate");
            EXPECT_EQ(text(d, "lblretDate"), "0");
            click(d, "cmdSetTime");
            EXPECT_EQ(text(d, "lblretTime"), "0");
            const std::string log = callLog();
            EXPECT_NE(log.find(std::string("SetDate(\"") + day.date + "\") = 0"), std::string::npos) << log;
            EXPECT_NE(log.find(std::string("SetTime(\"") + day.time + "\") = 0"), std::string::npos) << log;
        }
    });
}

TEST_F(MoreFunctionsTest, ParameterListFetchedTwiceAndSaved) {
    startOpen();
    const QString saved = path("params.txt");
    work([&](QDialog &d) {
        click(d, "cmdSaveParms");
        ASSERT_EQ(scripted->messages.size(), 1u);
        EXPECT_EQ(scripted->messages[0].text,
                  "Parameters list is empty, press GetAllParameters before use this function");
        EXPECT_TRUE(scripted->fileRequests.empty()) << "no dialog for an empty list";

        auto *list = in<QListWidget>(d, "lstAll");
        click(d, "cmdGetAllParameters");
        ASSERT_EQ(list->count(), 101) << "100 parameters and the empty piece after the last CR LF";
        EXPECT_EQ(list->item(100)->text(), "");
        picture(d, "MoreFunctions");
        click(d, "cmdGetAllParameters");
        ASSERT_EQ(list->count(), 101) << "a second fetch replaces the list";
        EXPECT_EQ(text(d, "lblGetAll"), "") << "never written";

        // Colons go only at positions 4, 6 and 8 and slashes only at 50 and 52.
        list->item(7)->setText(QStringLiteral("Par  7=10:15"));
        list->item(51)->setText(QStringLiteral("Par 51=01/02:03"));

        click(d, "cmdSaveParms"); // the dialog is cancelled
        EXPECT_EQ(scripted->messages.back().text, "User Abort!");
        scripted->chooseFiles({saved});
        click(d, "cmdSaveParms");
        EXPECT_EQ(scripted->messages.back().text, "Parameters saved");
        EXPECT_EQ(scripted->messages.back().icon, platform::MessageIcon::Information);
        EXPECT_EQ(scripted->fileRequests.back().title, "Save Parameters list");
        EXPECT_TRUE(scripted->fileRequests.back().save);
        EXPECT_TRUE(scripted->fileRequests.back().confirmOverwrite);
    });
    const QList<QByteArray> lines = fileBytes(saved).split('\n');
    ASSERT_EQ(lines.size(), 101) << "100 commands ended by CR LF; the empty entry is no command";
    EXPECT_EQ(lines[1], "CFG 01 19200\r");
    EXPECT_EQ(lines[4], "CFG 04 0730\r");
    EXPECT_EQ(lines[6], "CFG 06 1200\r");
    EXPECT_EQ(lines[7], "CFG 07 10:15\r");
    EXPECT_EQ(lines[8], "CFG 08 1730\r");
    EXPECT_EQ(lines[9], "CFG 09 0\r");
    EXPECT_EQ(lines[20], "CFG 20 OSTREL T1\r");
    EXPECT_EQ(lines[50], "CFG 50 010203\r");
    EXPECT_EQ(lines[51], "CFG 51 01/02:03\r");
    EXPECT_EQ(lines[52], "CFG 52 311299\r");
    EXPECT_EQ(lines[99], "CFG 99 0\r");
    EXPECT_EQ(lines[100], "");
    EXPECT_TRUE(QFile::exists(path("cfgs.txt"))) << "received into the program's data folder";
}

// Another user's link in a shared folder at the chosen name: refused with the reason, and
// the operator's file it names keeps its bytes.
TEST_F(MoreFunctionsTest, SavingTheListOntoAnotherUsersLinkIsRefused) {
    const auto planted =
        testsupport::plantStrangersLink(dir.path().toStdString(), path("shared").toStdString(), "params.txt");
    if (!planted)
        GTEST_SKIP() << "another user's link needs root to be made";
    startOpen();
    work([&](QDialog &d) {
        click(d, "cmdGetAllParameters");
        scripted->chooseFiles({QString::fromStdString(planted.link)});
        click(d, "cmdSaveParms");
        ASSERT_EQ(scripted->messages.size(), 1u);
        EXPECT_EQ(scripted->messages[0].text, "Parameters not saved: is a symbolic link of another user in a folder others can write: not followed");
    });
    EXPECT_EQ(fileBytes(QString::fromStdString(planted.file)), "private");
}

TEST_F(MoreFunctionsTest, SavedListReplayedAsAScriptGivesTheSavedValuesBack) {
    startOpen();
    const QString saved = path("params.opx");
    QString value3, value20;
    work([&](QDialog &d) {
        auto *list = in<QListWidget>(d, "lstAll");
        click(d, "cmdGetAllParameters");
        ASSERT_EQ(list->count(), 101);
        value3 = list->item(3)->text().mid(7);
        value20 = list->item(20)->text().mid(7);
        ASSERT_FALSE(value3.isEmpty());
        ASSERT_FALSE(value20.isEmpty());
        // What a terminal might hold: a value with a line feed, whose rest is a command.
        list->item(21)->setText(QStringLiteral("Par 21=X\nDEL #ALL"));
        scripted->chooseFiles({saved});
        click(d, "cmdSaveParms");
        ASSERT_EQ(scripted->messages.size(), 1u);
        EXPECT_TRUE(scripted->messages[0].text.startsWith("Parameters saved, except")) << scripted->messages[0].text.toStdString();
        EXPECT_TRUE(scripted->messages[0].text.endsWith(QStringLiteral("\nPar 21=X\u240ADEL #ALL")))
            << scripted->messages[0].text.toStdString();

        // Two parameters change after the save.
        for (const auto &[number, value] : {std::pair{"3", "OFF"}, std::pair{"20", "CHANGED"}}) {
            retype(in<QLineEdit>(d, "txtGetParamNum"), QString::fromLatin1(number));
            retype(in<QLineEdit>(d, "txtParamVal"), QString::fromLatin1(value));
            click(d, "cmdSetParam");
            EXPECT_EQ(text(d, "lblretParam"), "0") << number;
        }
    });
    const QList<QByteArray> lines = fileBytes(saved).split('\n');
    ASSERT_EQ(lines.size(), 100) << "99 commands: entry 21 and the empty entry are left out";
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^CFG \\d\\d .*\r$")).match(QString::fromLatin1(lines[i])).hasMatch())
            << lines[i].toStdString();

    // The saved list run as a script.
    scripted->messages.clear();
    clearLog();
    scripted->chooseFiles({saved});
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F3);
    EXPECT_TRUE(scripted->messages.empty()) << scripted->messages.front().text.toStdString();
    const std::string log = callLog();
    EXPECT_NE(log.find("SendCommand(\"CFG 20 " + value20.toStdString() + "\") = 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("DEL"), std::string::npos) << log;

    // The saved values are back.
    work([&](QDialog &d) {
        for (const auto &[number, value] : {std::pair{"3", value3}, std::pair{"20", value20}}) {
            retype(in<QLineEdit>(d, "txtGetParamNum"), QString::fromLatin1(number));
            click(d, "cmdGetParam");
            EXPECT_EQ(text(d, "lblretParam"), "0") << number;
            EXPECT_EQ(text(d, "txtParamVal"), value) << number;
        }
    });
}

TEST_F(MoreFunctionsTest, FailedFetchAddsNothing) {
    startOpen();
    {
        QFile old(path("cfgs.txt"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Par  0=earlier\r\n");
    }
    work([&](QDialog &d) {
        ostrelsim_fail_next("RecvFile", -1);
        click(d, "cmdGetAllParameters");
        EXPECT_EQ(in<QListWidget>(d, "lstAll")->count(), 0);
        EXPECT_TRUE(scripted->messages.empty());
    });
    QFile kept(path("cfgs.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "Par  0=earlier\r\n") << "the last whole copy stays";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".cfgs"), QStringList());
}

TEST_F(MoreFunctionsTest, EveryTerminalCallShowsTheResultOfItsOwnFailure) {
    startOpen();
    const struct {
        const char *button, *function, *label;
    } calls[] = {
        {"cmdSetDate", "SetDate", "lblretDate"},         {"cmdSetTime", "SetTime", "lblretTime"},
        {"cmdGetParam", "GetParameter", "lblretParam"},  {"cmdSetParam", "SetParameter", "lblretParam"},
        {"cmdSetPassword", "SetPassword", "lblSetPassword"},
    };
    work([&](QDialog &d) {
        retype(in<QLineEdit>(d, "txtGetParamNum"), "7");
        for (const auto &c : calls) {
            SCOPED_TRACE(c.button);
            // Succeeds first, so the failure below cannot be an earlier text left standing.
            click(d, c.button);
            EXPECT_EQ(text(d, c.label), "0");
            in<QLineEdit>(d, "txtParamVal")->setText("kept");
            ostrelsim_fail_next(c.function, -3);
            click(d, c.button);
            EXPECT_EQ(text(d, c.label), "-3");
            EXPECT_NE(callLog().find(std::string(c.function) + "("), std::string::npos) << callLog();
        }
        // A failed read leaves no value standing for the parameter.
        ostrelsim_fail_next("GetParameter", -1);
        click(d, "cmdGetParam");
        EXPECT_EQ(text(d, "txtParamVal"), "");
    });
}
