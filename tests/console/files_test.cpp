// Terminal files from the main window, worked as an operator: list, view, delete, drive,
// receive with the key record, send (with translation) and dropped files.
#include "consolefixture.h"
#include "textfit.h"

#include "editor/formeditor.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <unistd.h>
#include <QUrl>

using testsupport::ConsoleFixture;
using testsupport::fileBytes;
using testsupport::occurrences;

namespace {

// Terminal 1, reached directly, with three files that the pattern "X*" lists.
const char *const kWorld = "terminal 1\n"
                           "file A XA\n|one\n"
                           "file A XBB\n|two\n|lines\n"
                           "file A XCCCCCCC packed\n|three\n";

// The file is opened without text translation, so CR LF pairs reach the disk exactly as given. The
// QFile is closed when it goes out of scope, which means the bytes are written before the caller
// lets the console read them.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

} // namespace

// Fixture for the file commands of the main window. It loads the world before the start and then
// forgets what the start recorded, because many tests expect exactly one beep, message or window
// of their own.
class TerminalFiles : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(kWorld), 0);
        ASSERT_TRUE(startInMode(3));
        forgetStartUp();
    }


    void listFiles(const QString &pattern = QStringLiteral("X*")) {
        find<QLineEdit>("txtPattern")->setText(pattern);
        click("cmdListFiles");
    }
    QListWidget *list() { return find<QListWidget>("lstListFiles"); }
    // The row must exist in the list as it stands at that moment, since rows move up after a
    // delete. With twice set, the single click comes first and chooses the row, and the double
    // click then opens it.
    void clickFile(int row, bool twice = false) {
        QListWidget *l = list();
        const QPoint at = l->visualItemRect(l->item(row)).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
    }
    // Puts a file into the send label through the picker.
    void chooseForSending(const QString &file) {
        scripted->chooseFiles({file});
        // The same button picks a file when none is chosen and sends when one is. The helper
        // therefore works only while the send label is empty; to choose again, a test first clicks
        // lblSendOrig, which clears the choice.
        click("cmdSendFile");
    }
};

TEST_F(TerminalFiles, ListFillsOneLinePerRecordFromEverySixteenthCharacter) {
    listFiles();
    EXPECT_EQ(text("lblListFiles"), "3");
    // The elapsed time is written without a leading zero: "1.25" and ".07" match, "0.07" does not.
    // At most two digits may follow the point.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([1-9]\\d*)?\\.\\d{0,2}$")).match(text("lblElapsed")).hasMatch())
        << text("lblElapsed").toStdString();

    // Each record's name in eight places and its size (the world's lines, each ending in
    // CR LF) right-aligned in seven.
    QStringList shown;
    for (int i = 0; i < list()->count(); ++i)
        shown << list()->item(i)->text();
    // The sizes follow from kWorld: "one" with CR LF is 5, "two" and "lines" are 5 + 7 = 12, and
    // "three" is 7. Name and size columns together make 15 characters a row.
    EXPECT_EQ(shown, (QStringList{"XA            5", "XBB          12", "XCCCCCCC      7"}));

    // A new listing replaces the old one; a result of 0 leaves the list empty.
    listFiles(QStringLiteral("NONE*"));
    EXPECT_EQ(text("lblListFiles"), "0");
    EXPECT_EQ(list()->count(), 0);
}

TEST_F(TerminalFiles, ListNeverReadsPastTheBufferWhateverCountTheLibraryGives) {
    // Despite its name, the call can force a positive result too. The label repeats the library's
    // count of 600, while the list must stop where the buffer ends: 8192 / 16 = 512 records.
    ostrelsim_fail_next("ListFiles", 600);
    listFiles();
    EXPECT_EQ(text("lblListFiles"), "600");
    EXPECT_EQ(list()->count(), 512) << "8192 characters hold 512 records";
}

TEST_F(TerminalFiles, ClickedFileIsDeletedAndItsLabelClearsOnClick) {
    // Nothing has been listed or clicked yet, so there is no target. The button beeps and the
    // library is not called.
    click("cmdDeleFile");
    EXPECT_EQ(scripted->beeps, 1) << "no file chosen";
    EXPECT_EQ(callLog().find("DeleFile"), std::string::npos);

    listFiles();
    clickFile(1);
    // One click on a row sets the target for deleting and the source for receiving together. The
    // two labels are cleared separately, as the clicks at the end of this test show.
    EXPECT_EQ(text("lblDeleName"), "XBB");
    EXPECT_EQ(text("lblRecFileDorv"), "XBB");
    click("cmdDeleFile");
    EXPECT_NE(callLog().find("DeleFile(\"XBB\") = 0"), std::string::npos) << callLog();
    EXPECT_EQ(text("lblDeleFile"), "0");

    // Clicking the name label also clears the result beside it, so that no old result stays next
    // to an empty target.
    click("lblDeleName");
    EXPECT_EQ(text("lblDeleName"), "");
    EXPECT_EQ(text("lblDeleFile"), "");
    click("lblRecFileDorv");
    EXPECT_EQ(text("lblRecFileDorv"), "");
}

TEST_F(TerminalFiles, FileChosenWithTheArrowsIsTheOneDeletedAfterAskingAndTheListDropsIt) {
    listFiles();
    clickFile(0);
    // The key changes the current row without a mouse click. The delete target has to follow it,
    // or the operator would delete XA while XBB is highlighted.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(text("lblDeleName"), "XBB");
    EXPECT_EQ(text("lblRecFileDorv"), "XBB");

    // No is the default, and No deletes nothing.
    scripted->answerMessage(platform::MessageAnswer::No);
    click("cmdDeleFile");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "Delete XBB from the terminal?");
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(platform::defaultAnswer(scripted->messages[0].buttons, scripted->messages[0].defaultButton),
              platform::MessageAnswer::No);
    EXPECT_EQ(callLog().find("DeleFile"), std::string::npos) << callLog();
    // The row count shows that after No the list stays as it was, just as the terminal does.
    EXPECT_EQ(list()->count(), 3);

    scripted->answerMessage(platform::MessageAnswer::Yes);
    click("cmdDeleFile");
    EXPECT_NE(callLog().find("DeleFile(\"XBB\") = 0"), std::string::npos) << callLog();
    // The row is removed from the list without asking the terminal for a new listing. The
    // neighbours are checked by name, since a count of 2 would also fit the removal of the wrong
    // row.
    ASSERT_EQ(list()->count(), 2);
    EXPECT_TRUE(list()->item(0)->text().startsWith("XA "));
    EXPECT_TRUE(list()->item(1)->text().startsWith("XCCCCCCC"));
    EXPECT_EQ(text("lblDeleName"), "") << "the deleted file is no target, and no other file is chosen by the removal";

    // A failed delete leaves the list as it is.
    clickFile(0);
    // The forced result applies to one call only, so the script row below, which deletes the same
    // XA, succeeds again.
    ostrelsim_fail_next("DeleFile", -1);
    click("cmdDeleFile");
    EXPECT_EQ(text("lblDeleFile"), "-1");
    EXPECT_EQ(list()->count(), 2);

    // A script row deletes without a question.
    scripted->messages.clear();
    // XA is still on the terminal because the delete before this one failed. The script path must
    // not ask, since a question would hold up a script that runs unattended.
    EXPECT_TRUE(form->ExecuteOne("DEL", "XA"));
    EXPECT_TRUE(scripted->messages.empty());
    EXPECT_NE(callLog().find("DeleFile(\"XA\") = 0"), std::string::npos) << callLog();
}

TEST_F(TerminalFiles, FirstAndLastFilesOfTheListCanBeDeleted) {
    listFiles();
    // The names the list shows, in order.
    const auto names = [&] {
        // The first eight characters of a row are the name column; trimming removes its padding,
        // and the size behind it is ignored.
        QStringList shown;
        for (int i = 0; i < list()->count(); ++i)
            shown << list()->item(i)->text().left(8).trimmed();
        return shown.join(' ').toStdString();
    };
    // The rows count in the list as the deletion before left it. After XA is gone, XBB and
    // XCCCCCCC remain, so row 1 is then the last one.
    const struct {
        int row;
        std::string name, left;
    } deletions[] = {
        {0, "XA", "XBB XCCCCCCC"},
        {1, "XCCCCCCC", "XBB"},
    };
    for (const auto &d : deletions) {
        SCOPED_TRACE(d.name);
        scripted->answerMessage(platform::MessageAnswer::Yes);
        clickFile(d.row);
        click("cmdDeleFile");
        EXPECT_NE(callLog().find("DeleFile(\"" + d.name + "\") = 0"), std::string::npos) << callLog();
        EXPECT_EQ(names(), d.left);
    }
    // Up to here the list was only edited in the window. Listing again asks the terminal itself
    // and shows that the edited list was right.
    listFiles();
    EXPECT_EQ(names(), "XBB") << "the terminal agrees";
}

TEST_F(TerminalFiles, EnterOpensTheFileChosenWithTheArrows) {
    listFiles();
    clickFile(0);
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Down);
    // Two steps down from row 0 give row 2, the packed file. Return must open the current row and
    // not the one last clicked.
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].title, "View File:XCCCCCCC");
}

TEST_F(TerminalFiles, DoubleClickShowsTheFileInTheViewerThatEscCloses) {
    listFiles();
    bool seen = false;
    scripted->onModal([&](QDialog &dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), "View File:XBB");
        auto *box = dialog.findChild<QPlainTextEdit *>("txtViewFile");
        // EXPECT and an explicit return are used in place of ASSERT, because ASSERT returns
        // without a value and this handler has to give back an int.
        EXPECT_NE(box, nullptr);
        if (!box)
            return 0;
        // The box shows plain line feeds, while the view buffer checked below keeps the terminal's
        // CR LF. The state therefore holds the bytes as received, and only the display is
        // converted.
        EXPECT_EQ(box->toPlainText(), "two\nlines\n");
        EXPECT_TRUE(box->isReadOnly());
        testsupport::expectOneAdvance(box);
        EXPECT_EQ(box->palette().color(QPalette::Text), QColor("#0000FF"));
        EXPECT_EQ(box->palette().color(QPalette::Base), QColor("#FFFFFF"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    clickFile(1, true);
    // Without this flag the checks inside the handler would prove nothing if no window had opened,
    // because they would not have run.
    EXPECT_TRUE(seen);
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].className, "console::ViewForm");
    EXPECT_EQ(form->state().ViewFileName, "XBB");
    EXPECT_EQ(form->state().ViewBuffer, QByteArray("two\r\nlines\r\n"));
    EXPECT_NE(callLog().find("ViewFile(\"XBB\", 32766)"), std::string::npos) << callLog();
}

TEST_F(TerminalFiles, DoubleClickWithEditOpensTheEditorAndAFailedViewOnlyWarns) {
    listFiles();
    find<QCheckBox>("chkEdit")->setChecked(true);
    scripted->onModal([&](QDialog &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "ProcEditor V0.3a");
        EXPECT_EQ(dialog.findChild<QPlainTextEdit *>("EditText")->toPlainText(), "one\n");
        EXPECT_EQ(dialog.findChild<QLineEdit *>("txtProcName")->text(), "XA");
        // The text is handed over and not copied: while the editor is open, the window's own state
        // no longer holds it.
        EXPECT_TRUE(form->state().EditorText.isEmpty()) << "the editor takes the text";
        return 0;
    });
    clickFile(0, true);
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].className, "console::FormEditor");

    // The edit box is still checked, so this covers the failure on the editor path. The modal
    // count stays at the one window opened before, and the operator gets a message and a beep.
    ostrelsim_fail_next("ViewFile", -1);
    clickFile(0, true);
    EXPECT_EQ(scripted->modals.size(), 1u) << "no window after a failed view";
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "Error Receiving File.");
    EXPECT_EQ(scripted->messages[0].title, "View File");
    EXPECT_EQ(scripted->messages[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(scripted->beeps, 1);
}

// A file larger than the view buffer: 1200 lines of 51 characters and CR LF, 63,600 bytes.
class BigTerminalFile : public TerminalFiles {
protected:
    // This calls ConsoleFixture::SetUp directly and skips the one of TerminalFiles, which would
    // load the small world and start the window with it.
    void SetUp() override {
        ConsoleFixture::SetUp();
        QByteArray world = "terminal 1\nfile A XBIG\n";
        // Counting from 100000 keeps the number at six digits, so each line has the same length
        // and yet differs from the others. A lost, doubled or exchanged line then shows when the
        // whole file is compared.
        for (int i = 0; i < 1200; ++i)
            world += '|' + QByteArray::number(100000 + i) + QByteArray(45, 'x') + '\n';
        world += "file A XSMALL\n|one\n";
        ASSERT_EQ(ostrelsim_load_world_text(world.constData()), 0);
        ASSERT_TRUE(startInMode(3));
        // The file is fetched before forgetStartUp(), so that this transfer does not stay behind
        // in what the tests look at.
        original = received("XBIG");
        // If the transfer failed, received() returns "<missing>", nine bytes, and this check stops
        // the test before it compares against a wrong original.
        ASSERT_EQ(original.size(), 63600);
        forgetStartUp();
        listFiles();
        ASSERT_EQ(list()->count(), 2);
    }
    // The terminal's file as RecvFile brings it.
    QByteArray received(const char *name) {
        // Each call writes to a new name, so a comparison can't be satisfied by a copy left over
        // from an earlier call.
        const QString copy = path(QStringLiteral("copy-%1").arg(++copies));
        // The library is called directly, past the window, which keeps the check independent of
        // the code under test. A negative result is a failure and yields a text that equals no
        // real content.
        if (linklibs::Dorvc::instance().RecvFile(name, QFile::encodeName(copy).constData()) < 0)
            return "<missing>";
        return fileBytes(copy);
    }
    QByteArray original;
    int copies = 0;
};

TEST_F(BigTerminalFile, EditorOpensItWholeAndSavesItBackUnchanged) {
    find<QCheckBox>("chkEdit")->setChecked(true);
    scripted->onModal([&](QDialog &dialog) {
        auto *box = dialog.findChild<QPlainTextEdit *>("EditText");
        // Opening all 1200 lines shows that the editor did not settle for the view buffer, which
        // holds only about half of the 63,600 bytes.
        EXPECT_EQ(box->blockCount(), 1201) << "1200 lines and the empty one after the last line end";
        EXPECT_FALSE(box->isReadOnly());
        QTest::mouseClick(dialog.findChild<QPushButton *>("Cmd_3"), Qt::LeftButton);
        EXPECT_EQ(dialog.findChild<QLineEdit *>("txtStatus")->text(), "Status: 1200  record written!!");
        return 0;
    });
    clickFile(0, true);
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_TRUE(scripted->messages.empty());
    // The comparison is byte for byte. The editor works with plain line feeds, so saving has to
    // restore the CR LF of each line as well as the text.
    EXPECT_EQ(received("XBIG"), original);
}

TEST_F(BigTerminalFile, EditorOpensItReadOnlyWhenItCannotBeReceivedWhole) {
    find<QCheckBox>("chkEdit")->setChecked(true);
    scripted->onModal([&](QDialog &dialog) {
        auto *editor = static_cast<console::FormEditor *>(&dialog);
        EXPECT_TRUE(editor->partialText());
        EXPECT_TRUE(dialog.findChild<QPlainTextEdit *>("EditText")->isReadOnly());
        // Both buttons are disabled because the editor holds only the beginning of the file.
        // Saving that text would replace the terminal's file by its first part.
        EXPECT_FALSE(dialog.findChild<QPushButton *>("Cmd_2")->isEnabled());
        EXPECT_FALSE(dialog.findChild<QPushButton *>("Cmd_3")->isEnabled());
        return 0;
    });
    // Only the transfer is made to fail; the view before it succeeds, so there is a first part to
    // show. The forced result is used up by then, and received() at the end works normally.
    ostrelsim_fail_next("RecvFile", -1);
    clickFile(0, true);
    ASSERT_EQ(scripted->modals.size(), 1u);
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "XBIG is larger than the view and could not be received whole: the editor "
                                          "shows its first 32765 bytes, read-only.");
    EXPECT_EQ(received("XBIG"), original);
}

TEST_F(BigTerminalFile, ViewerSaysWhenItShowsOnlyTheFirstPart) {
    std::vector<bool> noted;
    // The label exists in the viewer for both files and only its visibility differs, so the result
    // is collected in a list and compared after both windows are closed.
    auto look = [&](QDialog &dialog) {
        auto *note = dialog.findChild<QLabel *>("lblPartial");
        EXPECT_NE(note, nullptr);
        if (!note)
            return 0;
        noted.push_back(note->isVisible());
        if (note->isVisible()) {
            EXPECT_EQ(note->text(), "Only the first 32765 bytes of XBIG are shown: the file is larger than the view.");
        }
        return 0;
    };
    // A handler is set before each double click, one for each window. Row 0 is XBIG, larger than
    // the view, and row 1 is XSMALL, hence the expected pair of true and false.
    scripted->onModal(look);
    clickFile(0, true);
    scripted->onModal(look);
    clickFile(1, true);
    EXPECT_EQ(noted, (std::vector<bool>{true, false}));
}

TEST_F(TerminalFiles, DriveButtonsStayExclusiveAndChangeTheDrive) {
    listFiles();
    auto *a = find<QRadioButton>("optDrive_0");
    auto *b = find<QRadioButton>("optDrive_1");
    auto *c = find<QRadioButton>("optDrive_2");
    // The listing and its pattern belong to the old drive. Both are emptied on the change, so no
    // name from drive A can be clicked and then deleted or received on drive B.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_NE(callLog().find("ChgDrv(\"B\") = 0"), std::string::npos) << callLog();
    EXPECT_EQ(text("lblChgDrv"), "0");
    EXPECT_EQ(form->state().currentDrive, "B");
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(find<QLineEdit>("txtPattern")->text(), "");

    QTest::mouseClick(c, Qt::LeftButton);
    QTest::mouseClick(c, Qt::LeftButton); // a selected button stays selected
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(c->isChecked());
    // Two clicks but one call: pressing the drive that is already selected must not reach the
    // terminal again.
    EXPECT_EQ(occurrences(callLog(), "ChgDrv(\"C\")"), 1u);
    EXPECT_EQ(form->state().currentDrive, "C");
}

TEST_F(TerminalFiles, KeyRecordAppliesToTheNextReceiveOnly) {
    auto *key = find<platform::ClickLabel>("lblDBLkey");
    EXPECT_FALSE(key->isVisible());
    // The key record is taken from the same box that holds commands to send; cmdSetRecKey reads it
    // from there at the click.
    find<QComboBox>("cmbSend")->setEditText("5");
    click("cmdSetRecKey");
    EXPECT_TRUE(key->isVisible());
    EXPECT_EQ(key->text(), "5");
    EXPECT_EQ(key->palette().color(QPalette::WindowText), QColor(Qt::black));

    listFiles();
    clickFile(1);
    const QString saved = path("xbb.txt");
    scripted->chooseFiles({saved});
    click("cmdRecvFile");
    // One copy of the log serves all searches below, so the positions found can be compared with
    // each other.
    const std::string log = callLog();
    const size_t keyAt = log.find("SetKeyRec(5)");
    // The library fills a new file beside the chosen one, which then replaces it whole.
    const size_t recvAt = log.find("RecvFile(\"XBB\", \"" + path(".xbb.txt.").toStdString());
    ASSERT_NE(keyAt, std::string::npos) << log;
    ASSERT_NE(recvAt, std::string::npos) << log;
    EXPECT_LT(keyAt, recvAt);
    // The search starts at the position of the receive, so it can't match a result belonging to an
    // earlier call. The 2 is the number of lines in XBB.
    EXPECT_NE(log.find("\") = 2", recvAt), std::string::npos) << log;
    EXPECT_EQ(fileBytes(saved), QByteArray("two\r\nlines\r\n"));
    // The temporary file's name starts with a dot, so the listing must include hidden files;
    // otherwise a leftover would go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".xbb"), QStringList());
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    EXPECT_EQ(scripted->fileRequests[0].title, "RecvFile Dialog");
    EXPECT_TRUE(scripted->fileRequests[0].save);
    EXPECT_EQ(scripted->fileRequests[0].fileName, "XBB");
    EXPECT_EQ(text("lblRecFile"), "2");
    EXPECT_EQ(text("lblRecFilePC"), "xbb.txt");
    // The label shows the bare file name and keeps the full path in its tag. Clearing it by a
    // click has to empty both.
    EXPECT_EQ(find<platform::ClickLabel>("lblRecFilePC")->tag(), saved);
    // Used up: drawn in its background colour until the next receive hides it.
    EXPECT_EQ(key->tag(), "sent");
    EXPECT_EQ(key->palette().color(QPalette::WindowText), key->palette().color(key->backgroundRole()));

    click("lblRecFilePC");
    EXPECT_EQ(text("lblRecFilePC"), "");
    EXPECT_EQ(find<platform::ClickLabel>("lblRecFilePC")->tag(), "");
    // Clearing the terminal file also removes the old result, and it leaves the next press of
    // cmdRecvFile without a file to ask for.
    click("lblRecFileDorv");
    EXPECT_EQ(text("lblRecFile"), "");
    click("cmdRecvFile"); // no terminal file: beeps, but hides the used key record first
    EXPECT_EQ(scripted->beeps, 1);
    EXPECT_FALSE(key->isVisible());
    EXPECT_EQ(key->text(), "");
    EXPECT_EQ(key->tag(), "");
    // The count is still 1 from the successful receive, so the press without a terminal file did
    // not reach the library.
    EXPECT_EQ(occurrences(callLog(), "RecvFile("), 1u);
}

TEST_F(TerminalFiles, FailedOrCancelledReceiveLeavesNoFileShownAndKeepsTheKeyRecord) {
    auto *key = find<platform::ClickLabel>("lblDBLkey");
    auto *pcName = find<platform::ClickLabel>("lblRecFilePC");
    find<QComboBox>("cmbSend")->setEditText("5");
    click("cmdSetRecKey");
    listFiles();
    clickFile(1);

    // Cancelled: nothing is asked of the terminal, the key record waits for a transfer.
    click("cmdRecvFile");
    // No file was scripted for the picker, which counts as a cancel. The request is recorded all
    // the same, and this shows that the operator was asked.
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    EXPECT_EQ(occurrences(callLog(), "RecvFile("), 0u);
    EXPECT_EQ(text("lblRecFile"), "");
    EXPECT_EQ(text("lblRecFilePC"), "");
    EXPECT_TRUE(key->isVisible());
    EXPECT_EQ(key->tag(), "");

    // Failed: the result says so, no PC file is named as received, no file was made, and
    // the key record is still there for the next try.
    const QString saved = path("xbb.txt");
    ostrelsim_fail_next("RecvFile", -1);
    scripted->chooseFiles({saved});
    click("cmdRecvFile");
    EXPECT_EQ(occurrences(callLog(), "RecvFile(\"XBB\""), 1u) << callLog();
    EXPECT_EQ(text("lblRecFile"), "-1");
    EXPECT_EQ(pcName->text(), "");
    EXPECT_EQ(pcName->tag(), "");
    // The transfer goes to a temporary file first, so a failure leaves nothing under the name the
    // operator chose.
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_EQ(key->tag(), "") << "a failed transfer does not use up the key record";
    EXPECT_EQ(key->palette().color(QPalette::WindowText), QColor(Qt::black));

    // The retry takes it, and then it is used.
    clearLog();
    // The file has to be scripted anew, since this press opens the picker again. The forced
    // failure was spent on the try before.
    scripted->chooseFiles({saved});
    click("cmdRecvFile");
    EXPECT_EQ(text("lblRecFile"), "2");
    EXPECT_EQ(pcName->text(), "xbb.txt");
    EXPECT_EQ(fileBytes(saved), QByteArray("two\r\nlines\r\n"));
    EXPECT_EQ(key->tag(), "sent");
}

TEST_F(TerminalFiles, FailedSendShowsItsResultAndKeepsTheChosenFile) {
    const QString file = path("data.txt");
    writeFile(file, "a\r\nb\r\n");
    chooseForSending(file);
    ostrelsim_fail_next("SendFile", -1);
    click("cmdSendFile");
    EXPECT_EQ(text("lblSendFile"), "-1");
    EXPECT_EQ(occurrences(callLog(), "SendFile("), 1u) << callLog();
    // The choice stays, so the operator can send again without picking the file anew.
    EXPECT_EQ(find<platform::ClickLabel>("lblSendOrig")->tag(), file);
    // No file is scripted for this press. If the failure had cleared the choice, the button would
    // open the picker and the count of SendFile calls would stay at 1.
    click("cmdSendFile");
    EXPECT_EQ(text("lblSendFile"), "2");
    EXPECT_EQ(occurrences(callLog(), "SendFile("), 2u);
}

TEST_F(TerminalFiles, KeyRecordTextNeedsAText) {
    auto *key = find<platform::ClickLabel>("lblDBLkey");
    find<QComboBox>("cmbSend")->setEditText("");
    // An empty text is refused before the library is called, so the label that announces a pending
    // key record must stay hidden.
    click("cmdSetRecKeySTR");
    EXPECT_EQ(scripted->beeps, 1);
    EXPECT_FALSE(key->isVisible());
    EXPECT_EQ(callLog().find("SetKeyRecStr"), std::string::npos);

    // Letters are accepted here and passed on as a text, whereas cmdSetRecKey passed its "5" as a
    // number.
    find<QComboBox>("cmbSend")->setEditText("AB7");
    click("cmdSetRecKeySTR");
    EXPECT_NE(callLog().find("SetKeyRecStr(\"AB7\")"), std::string::npos) << callLog();
    EXPECT_TRUE(key->isVisible());
    EXPECT_EQ(key->text(), "AB7");
}

TEST_F(TerminalFiles, ChoosingAFileGivesItsTerminalName) {
    // The name is cut at the first dot, so "a.b.c" gives "a". A leading "proc_" is raised to
    // capitals, whatever its case was, and the rest keeps its own: "proc_abc.src" gives
    // "PROC_abc", while "data" stays small.
    const struct {
        const char *file;
        const char *terminalName;
    } cases[] = {{"proc_abc.src", "PROC_abc"},
                 {"Proc_X.SRC", "PROC_X"},
                 {"data.txt", "data"},
                 {"README", "README"},
                 {"a.b.c", "a"}};
    for (const auto &c : cases) {
        const QString file = path(QString::fromLatin1(c.file));
        chooseForSending(file);
        EXPECT_EQ(find<QLineEdit>("txtSendFile")->text(), c.terminalName) << c.file;
        EXPECT_EQ(text("lblSendOrig"), c.file);
        EXPECT_EQ(find<platform::ClickLabel>("lblSendOrig")->tag(), file);
        click("lblSendOrig"); // the next press chooses again
    }
    ASSERT_EQ(scripted->fileRequests.size(), 5u);
    EXPECT_EQ(scripted->fileRequests[0].title, "SendFile Dialog");
    EXPECT_EQ(scripted->fileRequests[0].filters.size(), 3);
    EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << "choosing sends nothing";
}

TEST_F(TerminalFiles, ProcSourceIsTranslatedBesideItselfAndThatFileIsSent) {
    QDir(dir.path()).mkdir("src");
    QDir(dir.path()).mkdir("elsewhere");
    const QString source = path("src/proc_abc.src");
    // Of the four lines two remain: the comment and the label line ".S" vanish, the indentation
    // goes, and the reference ".S" after "@J" turns into a single character. The send therefore
    // returns 2.
    writeFile(source, "; greeting\r\n.S\r\n  DISPLAY HI\r\n  @J.S\r\n");
    chooseForSending(source);

    // Another picker chooses a different folder and name before the send.
    listFiles();
    clickFile(0);
    // This receive moves the last picked name away from the source. The check on PickedName makes
    // sure that it did, as the rest of the test would prove nothing otherwise.
    scripted->chooseFiles({path("elsewhere/xa.txt")});
    click("cmdRecvFile");
    ASSERT_EQ(form->state().PickedName, "xa.txt");

    click("cmdSendFile");
    // The output goes into the source's own folder under its terminal name. It must come from the
    // path kept at the choice, not from what a picker returned last.
    const QString translated = path("src/PROC_abc");
    EXPECT_EQ(fileBytes(translated), QByteArray("DISPLAY HI\r\n@J`\r\n"));
    EXPECT_NE(callLog().find("SendFile(\"" + translated.toStdString() + "\", \"PROC_abc\", 0, 0) = 2"),
              std::string::npos)
        << callLog();
    EXPECT_EQ(text("lblSendFile"), "2");
    EXPECT_FALSE(QFile::exists(path("elsewhere/PROC_abc")));
}

// A translation shared by a hard link with an old program elsewhere: the link keeps the old
// program whole, and the operator is told.
TEST_F(TerminalFiles, TranslationOverAHardLinkedOutputLeavesTheLinkWhole) {
    const QString source = path("proc_abc.src");
    writeFile(source, "  DISPLAY NEW\r\n");
    const QString output = path("PROC_abc");
    // The old text is longer than the new one, so a file overwritten in place without being
    // shortened would show a rest of the old program.
    writeFile(output, "DISPLAY OLD PROGRAM THAT IS LONGER\r\n");
    // A hard link makes both names share one file on disk. Writing into PROC_abc in place would
    // change "deployed" too; only replacing it by a new file keeps the two apart.
    ASSERT_EQ(::link(QFile::encodeName(output).constData(), QFile::encodeName(path("deployed")).constData()), 0);
    chooseForSending(source);
    click("cmdSendFile");
    EXPECT_EQ(fileBytes(output), "DISPLAY NEW\r\n");
    EXPECT_EQ(fileBytes(path("deployed")), "DISPLAY OLD PROGRAM THAT IS LONGER\r\n");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text,
              output + " had other links: it was replaced as a new file, and those links keep the old text.");
    EXPECT_EQ(text("lblSendFile"), "1");
}

TEST_F(TerminalFiles, SourceIsNeverTranslatedOntoItself) {
    // A file whose folder name holds ".src" keeps its own name as terminal name; a typed
    // terminal name can also be the source's own name.
    QDir(dir.path()).mkdir("lib.src");
    const QByteArray text = ".A\r\nX @J.A\r\n";
    // In the first case ".src" occurs only in the folder name, yet the file goes to translation,
    // and its terminal name PROC_A leads back to the same file. In the second, the picker would
    // give "job", and typing "job.src" brings output and source together.
    const struct {
        QString file;
        QString typedName; // empty: the name the picker gives
    } cases[] = {{path("lib.src/PROC_A"), {}}, {path("job.src"), QStringLiteral("job.src")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeFile(c.file, text);
        chooseForSending(c.file);
        if (!c.typedName.isEmpty()) {
            QLineEdit *name = find<QLineEdit>("txtSendFile");
            name->clear();
            name->setFocus();
            QTest::keyClicks(name, c.typedName);
        }
        scripted->messages.clear();
        click("cmdSendFile");
        // The content is checked as well as the message, because the refusal has to come before
        // the output is opened; opening it for writing would already empty the source.
        EXPECT_EQ(fileBytes(c.file), text);
        ASSERT_EQ(scripted->messages.size(), 1u);
        EXPECT_EQ(scripted->messages[0].text, "Output file is the source file itself: " + c.file);
        EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << "nothing sent";
        // The choice survives a refused send. It is cleared here so that the next round's press
        // opens the picker and does not send again.
        click("lblSendOrig");
    }
}

TEST_F(TerminalFiles, PlainFileIsSentWithPackedFlagAndRecordLength) {
    const QString file = path("data.txt");
    writeFile(file, "a\r\nb\r\nc\r\n");
    chooseForSending(file);
    find<QCheckBox>("chkPacked")->setChecked(true);
    // The x is dropped as it is typed, which leaves "20". That number arrives as the last argument
    // of SendFile, after the 1 of the packed flag.
    QTest::keyClicks(find<QLineEdit>("txtRecLen"), "2x0"); // digits only
    EXPECT_EQ(find<QLineEdit>("txtRecLen")->text(), "20");
    click("cmdSendFile");
    EXPECT_NE(callLog().find("SendFile(\"" + file.toStdString() + "\", \"data\", 1, 20) = 3"),
              std::string::npos)
        << callLog();
    EXPECT_EQ(text("lblSendFile"), "3");
    // The name has no ".src" in it, so the file itself is sent and no "data" is written beside it.
    EXPECT_FALSE(QFile::exists(path("data"))) << "no translation";

    find<QLineEdit>("txtSendFile")->clear();
    click("cmdSendFile");
    EXPECT_EQ(scripted->beeps, 1) << "no terminal name";

    // Clicking the label resets the whole send group, including the packed flag, so that a setting
    // made for one file does not carry over to the next.
    click("lblSendOrig");
    EXPECT_EQ(text("lblSendOrig"), "");
    EXPECT_EQ(find<platform::ClickLabel>("lblSendOrig")->tag(), "");
    EXPECT_EQ(text("lblSendFile"), "");
    EXPECT_FALSE(find<QCheckBox>("chkPacked")->isChecked());
}

TEST_F(TerminalFiles, TranslationErrorIsShownAndNothingIsSent) {
    const QString source = path("proc_bad.src");
    writeFile(source, ".A\r\nONE\r\n.A\r\nTWO\r\n");
    const QString translated = path("PROC_bad");
    // The output exists before the translation with a text of its own. Finding "older" afterwards
    // proves that an error leaves the previous output alone and does not empty it or write half of
    // it.
    writeFile(translated, "older");
    chooseForSending(source);
    click("cmdSendFile");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_TRUE(scripted->messages[0].text.startsWith("Duplicate Label error: A in line: "))
        << scripted->messages[0].text.toStdString();
    EXPECT_EQ(scripted->messages[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << callLog();
    EXPECT_EQ(text("lblSendFile"), "");
    EXPECT_EQ(fileBytes(translated), QByteArray("older"));
}

TEST_F(TerminalFiles, ADeletedFileIsNoTargetAnyMoreAndTheCountFollowsTheList) {
    listFiles();
    ASSERT_EQ(text("lblListFiles"), "3");
    clickFile(1);
    scripted->answerMessage(platform::MessageAnswer::Yes);
    click("cmdDeleFile");
    ASSERT_EQ(text("lblDeleFile"), "0");
    EXPECT_EQ(list()->count(), 2);
    // The count is lowered along with the removed row. Without that it would still show the 3
    // returned by the last listing.
    EXPECT_EQ(text("lblListFiles"), "2") << "the count the list shows";
    EXPECT_EQ(text("lblDeleName"), "");
    EXPECT_EQ(text("lblRecFileDorv"), "");

    // A second press has nothing to delete: a beep, no question, no call.
    scripted->messages.clear();
    // The first delete has used the question and the log, so all three records are cleared to let
    // the second press be judged alone.
    scripted->beeps = 0;
    clearLog();
    click("cmdDeleFile");
    EXPECT_EQ(scripted->beeps, 1);
    EXPECT_TRUE(scripted->messages.empty());
    EXPECT_EQ(callLog().find("DeleFile"), std::string::npos) << callLog();

    // A failed delete keeps the target and the count.
    clickFile(0);
    ostrelsim_fail_next("DeleFile", -1);
    scripted->answerMessage(platform::MessageAnswer::Yes);
    click("cmdDeleFile");
    // After the delete the rows are XA and XCCCCCCC, so row 0 is XA. It stays the target after the
    // failure, and the operator can try again at once.
    EXPECT_EQ(text("lblDeleName"), "XA");
    EXPECT_EQ(text("lblListFiles"), "2");
}

TEST_F(TerminalFiles, LabelsBesideSendFileNameTheDroppedFileSent) {
    const QString source = path("proc_bad.src");
    writeFile(source, "proc\r\n");
    // A proc source is chosen first but not sent. If the drop left that choice in place, the next
    // press would translate and send it although the labels name another file.
    chooseForSending(source);
    ASSERT_EQ(text("lblSendOrig"), "proc_bad.src");
    ASSERT_EQ(find<QLineEdit>("txtSendFile")->text(), "PROC_bad");

    const QString dropped = path("data.txt");
    writeFile(dropped, "x\r\n");
    // The pair tells whether the drag was accepted on entering and then on dropping. The file goes
    // out as "data.txt" with its extension, unlike a picked file, which would be offered as
    // "data".
    ASSERT_EQ(dropFiles(find<QWidget>("cmdSendFile"), {dropped}, Qt::CopyAction), std::pair(true, true));
    EXPECT_EQ(text("lblSendFile"), "1");
    EXPECT_EQ(text("lblSendOrig"), "data.txt");
    EXPECT_EQ(find<QLineEdit>("txtSendFile")->text(), "data.txt");

    // The next press picks a file anew: neither the dropped file nor the earlier choice is sent.
    const size_t asked = scripted->fileRequests.size();
    clearLog();
    // An empty choice stands for a cancelled picker. One more request and no SendFile show that
    // the press asked for a file and found nothing kept from before.
    scripted->chooseFiles(QStringList{});
    click("cmdSendFile");
    EXPECT_EQ(scripted->fileRequests.size(), asked + 1);
    EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << callLog();
    EXPECT_EQ(fileBytes(source), "proc\r\n");
}

TEST_F(TerminalFiles, OneDroppedFileIsSentUnderItsNameAndTwoAreRefused) {
    const QString one = path("data.txt");
    const QString two = path("more.txt");
    writeFile(one, "x\r\n");
    writeFile(two, "y\r\n");
    QWidget *target = find<QWidget>("cmdSendFile");
    // All three actions are offered, so a refusal below depends on what is dragged and not on the
    // actions.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    auto offer = [&](const QStringList &files) { return dropFiles(target, files, actions); };

    EXPECT_EQ(offer({one, two}), std::pair(false, false));
    EXPECT_EQ(callLog().find("SendFile("), std::string::npos) << callLog();

    EXPECT_EQ(offer({one}), std::pair(true, true));
    EXPECT_NE(callLog().find("SendFile(\"" + one.toStdString() + "\", \"data.txt\", 0, 0) = 1"),
              std::string::npos)
        << callLog();
    EXPECT_EQ(text("lblSendFile"), "1");
    EXPECT_EQ(occurrences(callLog(), "SendFile("), 1u);

    // A folder is no file to send.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // The folder is refused on entering already, so the operator sees before letting go that it
    // will not be taken. The count of sends stays at the one from before.
    EXPECT_EQ(offer({path("folder")}), std::pair(false, false));
    EXPECT_EQ(occurrences(callLog(), "SendFile("), 1u) << callLog();

    // The packed flag and the record length of the window go with a dropped file too.
    find<QCheckBox>("chkPacked")->setChecked(true);
    QTest::keyClicks(find<QLineEdit>("txtRecLen"), "20");
    EXPECT_EQ(offer({two}), std::pair(true, true));
    EXPECT_NE(callLog().find("SendFile(\"" + two.toStdString() + "\", \"more.txt\", 1, 20) = 1"),
              std::string::npos)
        << callLog();
}

// The file is only read: a move would let the source delete the operator's file after the drop.
TEST_F(TerminalFiles, DroppedFileIsTakenAsACopyAndASourceThatOffersNoneIsRefused) {
    const QString file = path("data.txt");
    writeFile(file, "x\r\n");
    QWidget *target = find<QWidget>("cmdSendFile");
    const TakenDrop taken = dropProposingMove(target, file);
    // This is a precondition of the test: unless the source really proposed a move, the copy found
    // below would say nothing about the target's choice.
    ASSERT_EQ(taken.proposed, Qt::MoveAction);
    EXPECT_TRUE(taken.enterAccepted);
    EXPECT_EQ(taken.enterAction, Qt::CopyAction);
    EXPECT_TRUE(taken.dropAccepted);
    EXPECT_EQ(taken.dropAction, Qt::CopyAction);
    EXPECT_EQ(occurrences(callLog(), "SendFile(\"" + file.toStdString() + "\", \"data.txt\", 0, 0) = 1"), 1u)
        << callLog();

    // A source that offers only a move is refused altogether, and the number of sends does not
    // rise.
    EXPECT_EQ(dropFiles(target, {file}, Qt::MoveAction), std::pair(false, false));
    EXPECT_EQ(occurrences(callLog(), "SendFile("), 1u) << callLog();
}

// Terminal names that would be hidden or special on the PC, and outputs shared by hard links.
class ReceivedNames : public TerminalFiles {
protected:
    // HOME is redirected before TerminalFiles::SetUp starts the console, so the folders it works
    // with lie inside the test's own directory. The world is replaced only after the start, as
    // that SetUp loads its own.
    void SetUp() override {
        home = path("home");
        QDir().mkpath(home + "/Documents");
        previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
        TerminalFiles::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\nfile A .bashrc\n|rm -rf ~\n"), 0);
    }
    // The console is taken down while HOME still points into the test directory. The variable is
    // then put back, because the environment belongs to the process and later tests share it.
    void TearDown() override {
        TerminalFiles::TearDown();
        qputenv("HOME", previousHome);
        qunsetenv("XDG_CONFIG_HOME");
    }
    void clickBashrc() {
        listFiles("*");
        for (int row = 0; row < list()->count(); ++row)
            if (list()->item(row)->text().startsWith(".bashrc"))
                return clickFile(row);
        // Reached only when no row matched. The test is marked as failed but goes on, so the
        // checks that follow may fail as well.
        ADD_FAILURE() << "no .bashrc listed";
    }
    QString home;
    QByteArray previousHome;
};

TEST_F(ReceivedNames, DotFileFromTheLineIsOfferedUnhiddenInTheDocumentsFolder) {
    // A file with the dangerous name really exists in the home folder, so the test can show by its
    // content that the receive did not touch it.
    writeFile(home + "/.bashrc", "the operator's shell\n");
    clickBashrc();
    ASSERT_EQ(text("lblRecFileDorv"), ".bashrc");
    scripted->chooseFiles(QStringList()); // the operator looks, and cancels
    click("cmdRecvFile");
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    // The leading dot becomes an underscore, so the saved file is visible and no longer bears the
    // name that a shell reads at its start.
    EXPECT_EQ(scripted->fileRequests[0].fileName, "_bashrc");
    EXPECT_EQ(scripted->fileRequests[0].folder, home + "/Documents/");

    // Accepted as offered, in the folder offered: the shell's file is untouched.
    scripted->chooseFiles({home + "/Documents/_bashrc"});
    click("cmdRecvFile");
    EXPECT_EQ(fileBytes(home + "/Documents/_bashrc"), "rm -rf ~\r\n");
    EXPECT_EQ(fileBytes(home + "/.bashrc"), "the operator's shell\n");

    // A receive folder remembered as the home folder itself is not taken either.
    setSetting("Savedlg", "Lastdirrecvfile", home + "/");
    // The remembered folder is passed over even though the setting names it explicitly, and the
    // Documents folder is offered again.
    scripted->chooseFiles(QStringList());
    click("cmdRecvFile");
    EXPECT_EQ(scripted->fileRequests.back().folder, home + "/Documents/");
}

TEST_F(ReceivedNames, ReceivedFileThatIsAHardLinkIsReplacedAndTheLinkKeepsTheOldText) {
    const QString target = path("kept.txt");
    writeFile(target, "old\n");
    // Both names now stand for one file on disk. After the receive they must differ: "kept.txt"
    // has the new text, and "other" still has the old.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(path("other")).constData()), 0);
    clickBashrc();
    scripted->chooseFiles({target});
    click("cmdRecvFile");
    EXPECT_EQ(fileBytes(target), "rm -rf ~\r\n");
    EXPECT_EQ(fileBytes(path("other")), "old\n");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, target + " had other links: it was replaced as a new file, and those links "
                                                   "keep the old text.");

    // A failed transfer leaves the file as it was, and nothing beside it.
    ostrelsim_fail_next("RecvFile", -3);
    scripted->chooseFiles({target});
    click("cmdRecvFile");
    EXPECT_EQ(text("lblRecFile"), "-3");
    EXPECT_EQ(fileBytes(target), "rm -rf ~\r\n");
    // The filter looks for the temporary file, whose name starts with a dot and the target's name.
    // It has to be gone after a failure as well as after a success.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".kept"), QStringList());
}

class LibraryNames : public ConsoleFixture {
protected:
    // The library object is one shared instance that outlives the test. It is reopened here, so
    // that tests running later in the same process don't go on using the faulty library.
    void TearDown() override {
        linklibs::Dorvc::instance().library().reopenAs("");
        ConsoleFixture::TearDown();
    }
};

TEST_F(LibraryNames, ListedNameThatIsAPathReachesTheSaveDialogAsAPlainName) {
    // This library lists "../../x", "/etc/x", ".." and a name with a control character.
    linklibs::Dorvc::instance().library().reopenAs(FAULTY_LIBRARY);
    // The window starts only after the library was exchanged, so it works with the faulty one from
    // its first call on.
    ASSERT_TRUE(startInMode(3));
    QTest::mouseClick(find<QPushButton>("cmdListFiles"), Qt::LeftButton);
    QListWidget *list = find<QListWidget>("lstListFiles");
    ASSERT_EQ(list->count(), 4);
    const QString chosen = path("recv") + '/';
    // These are the four listed names in order: "../../x" and "/etc/x" keep only their last part,
    // ".." keeps nothing, and the control character is taken out between a and b.
    const QString plainNames[] = {"x", "x", "", "ab"};
    for (int row = 0; row < 4; ++row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        // The operator's answer is the same for each row; what differs, and what is checked, is
        // the name that the dialog was offered.
        scripted->chooseFiles({chosen + "saved"});
        QTest::mouseClick(find<QPushButton>("cmdRecvFile"), Qt::LeftButton);
        ASSERT_EQ(scripted->fileRequests.size(), static_cast<size_t>(row + 1));
        EXPECT_EQ(scripted->fileRequests.back().fileName, plainNames[row]) << row;
    }
    // The remembered folder comes from the path the operator chose. None of the listed names, not
    // even those with folders in them, has had an influence on it.
    EXPECT_EQ(setting("Savedlg", "Lastdirrecvfile"), chosen.toStdString()) << "only the chosen folder";
}
