// The terminal file editor, worked as an operator on the simulated line.
#include "consolefixture.h"
#include "textfit.h"
#include "shareduser.h"
#include "envguard.h"

#include "console/automation/formeditor.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QTimer>
#include <QMessageBox>

using platform::MessageAnswer;
using platform::MessageIcon;
using testsupport::ConsoleFixture;
using testsupport::fileBytes;

namespace {

// The terminal's copy of a file, as ViewFile reads it.
std::string terminalFile(const char *name) {
    // The buffer size and the length handed to ViewFile are the same 2048 and have to change
    // together. A negative result becomes "<missing>", the same marker fileBytes uses for PC
    // files, so a failed read shows up as a readable mismatch in the comparisons below.
    std::string buffer = linklibs::makeBuffer(2048, ' ');
    if (linklibs::Dorvc::instance().ViewFile(name, buffer.data(), 2048) < 0)
        return "<missing>";
    return std::string(linklibs::bufferText(buffer));
}

} // namespace

// Each test starts with the main window up, the channel opened in mode 3 and the start-up traces
// forgotten. The editor itself is opened by the test through open(), and every button is worked
// through the window's controls, while questions and file dialogs are answered beforehand through
// `scripted`.
class Editor : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // startInMode writes the mode to the settings file before it creates the window. A fatal
        // failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
        // without an open channel.
        ASSERT_TRUE(startInMode(3));
        forgetStartUp();
    }

    // Opens the editor as the main window does, with this text and name handed over.
    void open(const QByteArray &text = {}, const QString &name = {}) {
        // Text and name travel to the editor through the main window's shared state, so both have
        // to be set before the constructor runs. With the default arguments the editor opens on
        // nothing, and its box stays disabled until New File.
        form->state().EditorText = text;
        form->state().EditorFileName = name;
        // When a test opens a second time, the new editor is built before the assignment destroys
        // the old one. A test that needs the old one gone first calls editor.reset() itself.
        editor = std::make_unique<console::FormEditor>(form->state(), form.get());
        editor->show();
    }
    // Searches below the editor, whereas the fixture's find searches below the main window. It
    // uses EXPECT because GoogleTest's fatal ASSERT macros work only in functions returning void.
    template <typename T> T *in(const char *name) {
        T *w = editor->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPlainTextEdit *box() { return in<QPlainTextEdit>("EditText"); }
    // The number picks the button by object name, so press(3) clicks "Cmd_3". As the tests use
    // them, 0 starts a new file, 1 opens a PC file, 2 saves to the PC and 3 sends the text to the
    // terminal.
    void press(int cmd) {
        QTest::mouseClick(in<QPushButton>(QStringLiteral("Cmd_%1").arg(cmd).toLatin1()), Qt::LeftButton);
    }
    QString status() { return in<QLineEdit>("txtStatus")->text(); }
    void type(const QString &keys) {
        // A line break has to arrive as the Return key, as from a keyboard, so keys go out one at
        // a time and '\n' is translated. Other characters pass through keyClicks unchanged.
        for (QChar c : keys) {
            if (c == '\n')
                QTest::keyClick(box(), Qt::Key_Return);
            else
                QTest::keyClicks(box(), QString(c));
        }
    }
    void TearDown() override {
        // The editor works on state that belongs to the main window, so it has to be gone before
        // the base class takes that window down.
        editor.reset();
        ConsoleFixture::TearDown();
    }

    std::unique_ptr<console::FormEditor> editor;
};

TEST_F(Editor, OpensOnTheHandedTextOrDisabledUntilNewFile) {
    open("PROC X\r\nEND\r\n", "PROC_X");
    EXPECT_EQ(editor->windowTitle(), "ProcEditor V0.3a");
    EXPECT_TRUE(box()->isEnabled());
    EXPECT_EQ(box()->toPlainText(), "PROC X\nEND\n");
    EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), "PROC_X");
    // The editor takes the handed text out of the shared state, so the same text is not left there
    // for a later opening.
    EXPECT_TRUE(form->state().EditorText.isEmpty());
    testsupport::expectOneAdvance(box());
    EXPECT_EQ(in<QLineEdit>("txtRecLen")->text(), "0");
    // The scroll bar runs against the record length: the length is 120 minus the bar's value, so
    // 120 stands for length 0 and 100 for length 20.
    EXPECT_EQ(in<QScrollBar>("vscReclen")->value(), 120);

    open();
    EXPECT_FALSE(box()->isEnabled()) << "an empty file";
    // New File asks even when the box is disabled and empty. Answering No there still enables the
    // box, while further down No on a box with text leaves that text as it was.
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    EXPECT_TRUE(box()->isEnabled());
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "Do you want erase all your work ?");
    EXPECT_EQ(scripted->messages[0].title, "Confirmation");
    EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::YesNo);

    open("KEEP\r\n", "NAME");
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    EXPECT_EQ(box()->toPlainText(), "KEEP\n");
    scripted->answerMessage(MessageAnswer::Yes);
    press(0);
    EXPECT_EQ(box()->toPlainText(), "");
    EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), "");
}

// Ctrl with a letter or bracket types the control code, so Ctrl+B gives 02h and Ctrl+[ gives 1Bh.
// Ctrl+M and Ctrl+H keep their editing sense: the first breaks the line after C, the second
// deletes the D again. That leaves the caret on an empty third line, shown as column 000, row 003,
// because columns count from 0 and rows from 1.
TEST_F(Editor, ControlKeysTypeTheirCodesAndEnterStillBreaksTheLine) {
    open();
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    box()->setFocus();
    type("AB");
    QTest::keyClick(box(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_BracketLeft, Qt::ControlModifier);
    type("\nC");
    QTest::keyClick(box(), Qt::Key_M, Qt::ControlModifier);
    type("D");
    QTest::keyClick(box(), Qt::Key_H, Qt::ControlModifier); // Backspace: D goes
    EXPECT_EQ(box()->toPlainText(), QString::fromLatin1("AB\x02\x1B\nC\n"));
    EXPECT_EQ(console::editorBytes(*box()), QByteArray("AB\x02\x1B\r\nC\r\n"));
    EXPECT_EQ(status(), "Col: 000, Row: 003");

    QTextCursor caret = box()->textCursor();
    // Position 2 lies just after "AB", so one step left puts the caret at position 1, column 001
    // of the first row.
    caret.setPosition(2);
    box()->setTextCursor(caret);
    QTest::keyClick(box(), Qt::Key_Left); // a key release shows where the caret is
    EXPECT_EQ(status(), "Col: 001, Row: 001");
}

TEST_F(Editor, CopyPasteCutSelectAllAndUndoKeepTheirKeys) {
    open("ONE\r\n", "KEYS");
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_A, Qt::ControlModifier);
    // QTextCursor hands out a block break as the paragraph separator character, while the
    // clipboard text checked next carries a plain line feed.
    EXPECT_EQ(box()->textCursor().selectedText(), QString("ONE") + QChar::ParagraphSeparator);
    QTest::keyClick(box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ONE\n");
    QTest::keyClick(box(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), "");
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), "ONE\nONE\n");
    // Two pastes followed by one undo must leave exactly one "ONE" line: each paste is an undo
    // step of its own.
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), "ONE\n") << "Ctrl+Z undoes, it types no 1Ah";
    // 1Ah and 16h are the codes Ctrl+Z and Ctrl+V would leave in the text if the box typed them as
    // it does other control keys.
    EXPECT_FALSE(console::editorBytes(*box()).contains('\x1a'));
    EXPECT_FALSE(console::editorBytes(*box()).contains('\x16'));
}

TEST_F(Editor, LoneCarriageReturnsAndLineFeedsGoBackAsTheyCame) {
    // The sample holds one real CR LF, after R2, and therefore two blocks. The CR after R1, the LF
    // after SAME and the closing LF CR pair, which is in the wrong order for a line end, stay
    // characters inside their lines and have to come back byte for byte.
    const QByteArray original("R1\rSAME\nR2\r\nEND\n\r");
    open(original, "RAW");
    EXPECT_EQ(box()->blockCount(), 2) << "only CR LF breaks the line";
    EXPECT_EQ(console::editorBytes(*box()), original) << "what Save to Terminal sends";

    const QString saved = path("raw.txt");
    scripted->chooseFiles({saved});
    press(2);
    // Saving to the PC adds one line end after the text, so the file is the original plus CR LF.
    // Opening that file again must return the added end as well.
    EXPECT_EQ(fileBytes(saved), original + "\r\n");
    scripted->chooseFiles({saved});
    press(1);
    EXPECT_EQ(console::editorBytes(*box()), original + "\r\n") << "a PC file opens the same way";
}

TEST_F(Editor, CtrlJTypesCodeTen) {
    open();
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    box()->setFocus();
    type("A");
    // Code ten typed by hand is a character within the line, unlike Return, which starts a new
    // block. It therefore reaches the bytes as a bare LF and not as CR LF.
    QTest::keyClick(box(), Qt::Key_J, Qt::ControlModifier);
    type("B");
    EXPECT_EQ(box()->blockCount(), 1) << "no line break";
    EXPECT_EQ(console::editorBytes(*box()), QByteArray("A\nB"));
}

TEST_F(Editor, EscKeepsTheWindowAndItsText) {
    open("WORK\r\n", "KEEP");
    editor->activateWindow();
    auto *name = in<QLineEdit>("txtProcName");
    name->setFocus();
    // By default Esc rejects a QDialog and hides it. The key is tried both in a field and on the
    // window itself, since a field may pass it up to its parent. Rejected is also 0, so the window
    // still being visible is what shows that Esc did nothing.
    QTest::keyClick(name, Qt::Key_Escape);
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->result(), 0);
    EXPECT_EQ(box()->toPlainText(), "WORK\n");
    EXPECT_TRUE(scripted->messages.empty());
}

TEST_F(Editor, EnterAtTheEraseQuestionKeepsTheWork) {
    open("WORK\r\n", "KEEP");
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    ASSERT_EQ(scripted->messages.size(), 1u);
    // Buttons count from 1 here, so in a Yes/No question 2 means No.
    EXPECT_EQ(scripted->messages[0].defaultButton, 2) << "No";

    // The desktop's own box: Enter presses its default button.
    platform::DesktopUi desktop;
    // From here until the scripted one is put back, questions appear as real message boxes.
    // `desktop` is a local object, so the scripted interface must be installed again before this
    // test returns.
    platform::installUi(&desktop);
    QString asked;
    QTimer answer;
    answer.setInterval(10);
    int ticks = 0;
    // press(0) does not return while the modal box is open, so the answer has to come from a timer
    // that runs inside the box's own event loop. It ticks every 10 ms and gives up after 300
    // ticks, about 3 s.
    QObject::connect(&answer, &QTimer::timeout, &answer, [&answer, &asked, &ticks] {
        if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answer.stop();
            asked = question->text();
            QTest::keyClick(question, Qt::Key_Return);
        } else if (++ticks > 300) {
            // A box that never becomes the active one would leave the test waiting for ever.
            answer.stop();
            ADD_FAILURE() << "no question became the active window within 3 s";
            const auto windows = QApplication::topLevelWidgets();
            // Rejecting whatever message boxes are still open lets the blocked press(0) return, so
            // the test ends with a failure instead of hanging.
            for (QWidget *w : windows)
                if (auto *box = qobject_cast<QMessageBox *>(w))
                    box->reject();
        }
    });
    // The timer must already run before the click, because the click returns only once the
    // question is answered.
    answer.start();
    press(0);
    answer.stop();
    platform::installUi(scripted.get());
    EXPECT_EQ(asked, "Do you want erase all your work ?");
    EXPECT_EQ(box()->toPlainText(), "WORK\n");
}

TEST_F(Editor, NameOfTheTerminalFileIsCheckedBeforeAnythingIsWritten) {
    // Eight characters are the longest name accepted, and nine are refused. Path separators, ".."
    // and an embedded NUL are refused too; that NUL name is put together from QString parts
    // because a plain literal would end at the NUL.
    const struct {
        QString name;
        bool accepted;
    } cases[] = {{"", false},        {"ABCDEFGHI", false},
                 {"ABCDEFGH", true}, {"../x", false},
                 {"a/b", false},     {"a\\b", false},
                 {"..", false},      {QStringLiteral("a") + QChar(0) + "b", false},
                 {"P1", true}};
    open("LINE\r\n", "");
    for (const auto &c : cases) {
        scripted->messages.clear();
        clearLog();
        in<QLineEdit>("txtProcName")->setText(c.name);
        // Clearing the status keeps the result of an earlier accepted name from standing in for
        // this one, and lets a refused name be recognised by a status that stays empty.
        in<QLineEdit>("txtStatus")->clear();
        press(3);
        const std::string log = callLog();
        if (c.accepted) {
            EXPECT_TRUE(scripted->messages.empty()) << c.name.toStdString();
            // The log entry ends with the terminal name, the packed flag, the record length and
            // the call's result. One line of text, unpacked and with length 0, gives "0, 0) = 1".
            EXPECT_NE(log.find("\"" + c.name.toStdString() + "\", 0, 0) = 1"), std::string::npos) << log;
            EXPECT_EQ(status(), "Status: 1  record written!!");
        } else {
            ASSERT_EQ(scripted->messages.size(), 1u) << c.name.toStdString();
            EXPECT_EQ(scripted->messages[0].text, "Filename error:");
            EXPECT_EQ(scripted->messages[0].title, "");
            EXPECT_EQ(log.find("SendFile("), std::string::npos) << log;
            EXPECT_EQ(status(), "");
        }
    }
}

TEST_F(Editor, SentTextEndsWhereTheBoxEndsAndThePcFileGetsOneLineEndMore) {
    open();
    scripted->answerMessage(MessageAnswer::No);
    press(0);
    type("AB\nCD\n");
    in<QLineEdit>("txtProcName")->setText("EDT");
    press(3);
    EXPECT_EQ(status(), "Status: 2  record written!!") << "a third, empty record would mean a line end added";
    EXPECT_EQ(terminalFile("EDT"), "AB\r\nCD\r\n");

    // The file went through a private temporary folder and is gone.
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral("SendFile\\(\"([^\"]+)\", \"EDT\""))
            .match(QString::fromStdString(callLog()));
    // The first argument in the log is the PC path the text was sent from. Without a match there
    // is no path to examine, so the test stops here.
    ASSERT_TRUE(sent.hasMatch()) << callLog();
    const QFileInfo temporary(sent.captured(1));
    EXPECT_EQ(temporary.fileName(), "EDT");
    EXPECT_FALSE(temporary.exists());
    EXPECT_NE(QDir(temporary.absolutePath()), QDir(platform::dataFolder()));
    EXPECT_NE(QDir(temporary.absolutePath()), QDir(QCoreApplication::applicationDirPath()));
    // The folder that held the file must give other users neither read nor write permission, since
    // the operator's text passes through it.
    EXPECT_EQ(QFileInfo(temporary.absolutePath()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);

    const QString saved = path("saved.txt");
    scripted->chooseFiles({saved});
    press(2);
    // The text already ends in CR LF, and saving to the PC adds one more, so the file closes with
    // an empty line that the terminal's copy does not have.
    EXPECT_EQ(fileBytes(saved), QByteArray("AB\r\nCD\r\n\r\n"));
    // The first message is the erase question from New File, so the save notice is the second.
    ASSERT_EQ(scripted->messages.size(), 2u);
    EXPECT_EQ(scripted->messages[1].text, "File just saved.");
    EXPECT_EQ(scripted->messages[1].title, "Save Dialog");
    EXPECT_EQ(scripted->messages[1].icon, MessageIcon::Information);
    EXPECT_EQ(scripted->fileRequests.back().title, "Save File to PC");
    EXPECT_TRUE(scripted->fileRequests.back().save);
}

TEST_F(Editor, RecordLengthStopsAt120AndTravelsWithThePackedFlag) {
    open("R1\r\nR2\r\n", "PKD");
    auto *recLen = in<QLineEdit>("txtRecLen");
    recLen->clear();
    // The digits arrive one by one as typed. 150 goes past the upper limit, and the field settles
    // on 120.
    QTest::keyClicks(recLen, "150");
    EXPECT_EQ(recLen->text(), "120");
    in<QScrollBar>("vscReclen")->setValue(100);
    EXPECT_EQ(recLen->text(), "20");

    in<QCheckBox>("chkPacked")->setChecked(true);
    EXPECT_TRUE(scripted->messages.empty()) << "a record length is set";
    press(3);
    // With the packed flag 1 and the record length 20, the call reports 2, one for each line sent.
    EXPECT_NE(callLog().find("\"PKD\", 1, 20) = 2"), std::string::npos) << callLog();

    // Packed with length 0: warned, set all the same.
    in<QCheckBox>("chkPacked")->setChecked(false);
    in<QScrollBar>("vscReclen")->setValue(120);
    EXPECT_EQ(recLen->text(), "0");
    scripted->messages.clear();
    in<QCheckBox>("chkPacked")->setChecked(true);
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "File packed with record length = 0 not allowed !");
    EXPECT_EQ(scripted->messages[0].title, "");
    EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Critical);
    // The warning does not undo the operator's choice: the flag is still set after it.
    EXPECT_EQ(editor->editorPacked(), 1);

    // A box that holds no number sends nothing.
    recLen->clear();
    scripted->messages.clear();
    clearLog();
    press(3);
    EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << callLog();
    EXPECT_EQ(scripted->messages.size(), 1u);
}

TEST_F(Editor, PcFilesThatCannotBeReadOrWrittenOnlyGiveAMessage) {
    open("OLD\r\n", "X");
    const QString source = path("in.txt");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file ends without a line end and with a control code, so the next check covers both:
        // no line is added in the box and 01h survives.
        f.write("X\r\nY\x01");
    }
    scripted->chooseFiles({source});
    press(1);
    EXPECT_EQ(box()->toPlainText(), QString::fromLatin1("X\nY\x01"));
    EXPECT_EQ(scripted->fileRequests.back().title, "Open File from PC");
    EXPECT_EQ(scripted->fileRequests.back().filters.size(), 3);

    scripted->chooseFiles({path("missing.txt")});
    press(1);
    EXPECT_EQ(box()->toPlainText(), QString::fromLatin1("X\nY\x01")) << "unchanged";
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Critical);

    // The parent folder does not exist, so the file cannot be created. The operator must get a
    // critical message and not the "File just saved." notice.
    scripted->chooseFiles({path("no/such/folder/out.txt")});
    press(2);
    ASSERT_EQ(scripted->messages.size(), 2u);
    EXPECT_NE(scripted->messages[1].text, "File just saved.");
    EXPECT_EQ(scripted->messages[1].icon, MessageIcon::Critical);

    press(1); // cancelled: nothing happens
    EXPECT_EQ(scripted->messages.size(), 2u);
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(Editor, AFailedSaveSaysItFailed) {
    open("R1\r\n", "FAILS");
    // The simulator makes just the next SendFile return -1. The status line has to show that code
    // together with the failure wording.
    ostrelsim_fail_next("SendFile", -1);
    press(3);
    EXPECT_EQ(status(), "Status: -1  save failed!!");
}

TEST_F(Editor, ClosingWithUnsavedTextAsksAndNoKeepsTheWindow) {
    // Unchanged text closes without a question.
    open("KEEP\r\n", "KEEP");
    EXPECT_TRUE(editor->close());
    EXPECT_TRUE(scripted->messages.empty());

    open("KEEP\r\n", "KEEP");
    box()->setFocus();
    // The caret of a freshly opened text stands at its start, so the X lands in front and the text
    // becomes "XKEEP".
    type("X");
    scripted->answerMessage(MessageAnswer::No);
    EXPECT_FALSE(editor->close());
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "The text has changes that are not saved. Close the editor and lose them ?");
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::YesNo);
    // defaultAnswer turns the button set and the default button number into the answer Enter would
    // give, which has to be the one that loses nothing.
    EXPECT_EQ(platform::defaultAnswer(scripted->messages[0].buttons, scripted->messages[0].defaultButton),
              MessageAnswer::No);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(box()->toPlainText(), "XKEEP\n");

    // Saved to the terminal, the text closes without a question again.
    press(3);
    // A successful send counts as saving, so the text is no longer changed and the close below
    // needs no answer.
    ASSERT_TRUE(status().endsWith("record written!!")) << status().toStdString();
    scripted->messages.clear();
    EXPECT_TRUE(editor->close());
    EXPECT_TRUE(scripted->messages.empty());

    open("KEEP\r\n", "KEEP");
    type("Y");
    scripted->answerMessage(MessageAnswer::Yes);
    EXPECT_TRUE(editor->close());
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(Editor, OpeningAPcFileOverUnsavedTextAsksFirstAndNoKeepsTheWork) {
    const QString pcFile = path("proc_new.src");
    {
        QFile f(pcFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("NEW\n");
    }
    open("HELLO\r\n", "HELLO");
    box()->setFocus();
    type("X");
    scripted->answerMessage(MessageAnswer::No);
    // The file is queued even though No comes first. The first press stops at the question and
    // leaves it unused, and the second press, answered Yes, opens it without another chooseFiles.
    scripted->chooseFiles({pcFile});
    press(1);
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "The text has changes that are not saved. Open a PC file and lose them ?");
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(platform::defaultAnswer(scripted->messages[0].buttons, scripted->messages[0].defaultButton),
              MessageAnswer::No);
    EXPECT_TRUE(scripted->fileRequests.empty()) << "asked before the file dialog";
    EXPECT_EQ(box()->toPlainText(), "XHELLO\n");
    EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), "HELLO");

    scripted->answerMessage(MessageAnswer::Yes);
    press(1);
    EXPECT_EQ(box()->toPlainText(), "NEW\n");
    // The extension is dropped and the "proc_" prefix becomes upper case, while the rest keeps its
    // spelling: "proc_new.src" gives "PROC_new".
    EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), "PROC_new") << "the name follows the file opened";
    // Nothing changed since: the next PC file opens without a question.
    scripted->messages.clear();
    scripted->chooseFiles({pcFile});
    press(1);
    EXPECT_TRUE(scripted->messages.empty());
}

TEST_F(Editor, APcFileNeverGoesOverTheTerminalFileThatWasOpen) {
    // The terminal name comes from the PC name without its extension. "longer_than_8" has 13
    // characters and "two words" has 9 and a blank, so both leave the name field empty rather than
    // keep HELLO from the file that was open.
    struct Case {
        const char *pcName;
        const char *terminalName; // "" : none, Save to Terminal asks for one
    } cases[] = {{"data.txt", "data"}, {"PROC_x.src", "PROC_x"}, {"longer_than_8.txt", ""},
                 {"two words.txt", ""}, {"HELLO", "HELLO"}};
    // The simulated terminal's own HELLO is read first, and it must exist, because the loop
    // compares against this copy to prove the file was not overwritten.
    const std::string hello = terminalFile("HELLO");
    ASSERT_NE(hello, "<missing>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        const QString pcFile = path(QString::fromLatin1(c.pcName));
        {
            QFile f(pcFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("FROM PC\n");
        }
        open("HELLO\r\n", "HELLO");
        scripted->chooseFiles({pcFile});
        press(1);
        EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), c.terminalName);
        scripted->messages.clear();
        clearLog();
        press(3);
        // An empty expected name means that Save to Terminal has to refuse with the filename
        // message and send nothing. Otherwise the PC text must arrive under the new name, its LF
        // turned into CR LF.
        if (*c.terminalName) {
            EXPECT_EQ(terminalFile(c.terminalName), "FROM PC\r\n");
        } else {
            ASSERT_EQ(scripted->messages.size(), 1u);
            EXPECT_EQ(scripted->messages[0].text, "Filename error:");
            EXPECT_EQ(callLog().find("SendFile"), std::string::npos) << callLog();
        }
        // The last case really does write HELLO, so afterwards the saved copy no longer matches. A
        // new case has to go in front of it.
        if (std::string(c.terminalName) != "HELLO") {
            EXPECT_EQ(terminalFile("HELLO"), hello) << "the open terminal file is not written";
        }
        editor.reset();
    }
}

TEST_F(Editor, PcFileLinesEndingInLfOrCrLfOpenAsLinesAndKeepTheirEnds) {
    struct Case {
        const char *what;
        QByteArray file;
        QStringList lines;
        QByteArray toTerminal, toPc; // the PC file gets one line end more, of its own kind
    } cases[] = {
        {"LF", "A\nB\n", {"A", "B", ""}, "A\r\nB\r\n", "A\nB\n\n"},
        {"CR LF", "A\r\nB\r\n", {"A", "B", ""}, "A\r\nB\r\n", "A\r\nB\r\n\r\n"},
        // The terminal keeps its files as records: a last line without its end gets one.
        {"mixed", "A\nB\r\nC", {"A", "B", "C"}, "A\r\nB\r\nC\r\n", "A\nB\r\nC\n"},
        {"lone CR", "A\rB\n", {QString("A") + console::kLoneCarriageReturn + "B", ""}, "A\rB\r\n", "A\rB\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString pcFile = path("lines.txt");
        {
            QFile f(pcFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.file);
        }
        open();
        scripted->chooseFiles({pcFile});
        press(1);
        // A lone CR stays inside its line, shown as kLoneCarriageReturn, so "A\rB" counts as one
        // line here.
        EXPECT_EQ(box()->toPlainText().split('\n'), c.lines);
        EXPECT_EQ(in<QLineEdit>("txtProcName")->text(), "lines");
        press(3);
        // The terminal gets CR LF at every line end, whatever the PC file used, while the save to
        // the PC below keeps each line's own end.
        EXPECT_EQ(terminalFile("lines"), c.toTerminal.toStdString());
        const QString saved = path("saved.txt");
        scripted->chooseFiles({saved});
        press(2);
        EXPECT_EQ(fileBytes(saved), c.toPc);
        editor.reset();
    }

    // A line the operator adds to a file of LF lines ends like them.
    const QString pcFile = path("lines.txt");
    {
        QFile f(pcFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("A\nB\n");
    }
    open("X\r\n", "X"); // a box that takes typing
    scripted->chooseFiles({pcFile});
    press(1);
    box()->setFocus();
    // Ctrl+Home and then End put the caret behind the A of the first line. Return and Z then make
    // a new second line, which must be saved with LF like its neighbours.
    QTest::keyClick(box(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_End);
    type("\nZ");
    const QString saved = path("saved.txt");
    scripted->chooseFiles({saved});
    press(2);
    EXPECT_EQ(fileBytes(saved), "A\nZ\nB\n\n");
    press(3);
    EXPECT_EQ(terminalFile("lines"), "A\r\nZ\r\nB\r\n");
}

// The folder a killed editor left in the temporary folder goes when the next editor opens;
// the open editor's own stays until it closes.
TEST_F(Editor, FolderOfAKilledEditorIsSweptByTheNextOne) {
    // Qt takes its temporary folder from TMPDIR on Unix, so this has to be set before the editor
    // opens. The test then sees only editor folders in its own directory, not those of other
    // running programs.
    testsupport::EnvGuard tmp("TMPDIR", QFile::encodeName(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("moxtrel-editor-Ab12Cd")));
    {
        QFile left(path("moxtrel-editor-Ab12Cd/PROC_ABC"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("sent before the kill");
    }
    auto editorFolders = [&] {
        return QDir(dir.path()).entryList({QStringLiteral("moxtrel-editor-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    open("PROC ABC\r\nEND\r\n", "PROC_ABC");
    const QStringList own = editorFolders();
    // Exactly one folder with another name proves two things at once: the leftover was removed,
    // with the file in it, and the new editor made its own.
    ASSERT_EQ(own.size(), 1) << own.join(' ').toStdString();
    EXPECT_NE(own[0], "moxtrel-editor-Ab12Cd");
    editor.reset();
    EXPECT_TRUE(editorFolders().isEmpty());
}

// Another user's link in a shared folder at the chosen name: refused with the reason, and
// the operator's file it names keeps its bytes.
TEST_F(Editor, SavingOntoAnotherUsersLinkIsRefused) {
    // The planted link stands in the "shared" folder and names a file whose content is "private".
    // Making a link owned by another user takes root, so without it the test is skipped, not
    // failed.
    const auto planted = testsupport::plantStrangersLink(dir.path().toStdString(), path("shared").toStdString(), "out.txt");
    if (!planted)
        GTEST_SKIP() << "another user's link needs root to be made";
    open("KEEP\r\n", "X");
    const QString link = QString::fromStdString(planted.link);
    scripted->chooseFiles({link});
    press(2);
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "Cannot write the file " + link + ": is a symbolic link of another user in a folder others can write: not followed");
    EXPECT_EQ(fileBytes(QString::fromStdString(planted.file)), "private");
}

TEST_F(Editor, PcFileOpeningRefusesWhatWouldHangItAndSavingBreaksNoLink) {
    open("KEEP\r\n", "X");
    const QString fifo = path("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end. Both have to be refused by file type before any reading, with the text in the box
    // untouched.
    for (const QString &file : {fifo, QStringLiteral("/dev/zero")}) {
        scripted->messages.clear();
        scripted->chooseFiles({file});
        press(1); // returns at once: a FIFO without a writer, a device without an end
        EXPECT_EQ(box()->toPlainText(), "KEEP\n") << file.toStdString();
        ASSERT_EQ(scripted->messages.size(), 1u);
        EXPECT_EQ(scripted->messages[0].text, "Cannot read the file " + file + ": is not a regular file");
    }

    const QString saved = path("saved.txt");
    {
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // A hard link makes both names point to the same file, so writing in place would change
    // twin.txt as well. The save must put a new file under the chosen name, leaving "old" under
    // the other.
    ASSERT_EQ(::link(QFile::encodeName(saved).constData(), QFile::encodeName(path("twin.txt")).constData()), 0);
    scripted->messages.clear();
    scripted->chooseFiles({saved});
    press(2);
    EXPECT_EQ(fileBytes(saved), "KEEP\r\n\r\n");
    EXPECT_EQ(fileBytes(path("twin.txt")), "old");
    ASSERT_EQ(scripted->messages.size(), 1u);
    // The usual notice gains a second sentence in this case, because the operator could otherwise
    // expect the other names to show the new text.
    EXPECT_EQ(scripted->messages[0].text, "File just saved.\n" + saved +
                                              " had other links: it was replaced as a new file, and those links "
                                              "keep the old text.");
}
