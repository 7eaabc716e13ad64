// Program and firmware load and the flash erase sequence, worked as an operator against the
// simulated terminal's boot loader and flash.
#include "consolefixture.h"
#include "flashstate.h"

#include "platform/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using testsupport::ConsoleFixture;

namespace {

// The set of actions a drop offers unless a test passes its own. The label takes a drop offering
// these three, while one offering just copy leaves the label as it was.
const Qt::DropActions kFromDesktop = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

using Flash = testsupport::FlashState;
// Asks the simulator again on each call, so an assertion placed after a click sees the flash as
// that click left it.
Flash terminalFlash() { return testsupport::flashOf(1); }

// Starts each test with one freshly loaded terminal and a running console. The helpers queue
// picker files and window answers before the click that needs them, because those windows open
// while the click is still being handled.
class Firmware : public ConsoleFixture {
protected:
    // The order matters: the world must hold terminal 1 and the setting must name it before the
    // console starts. Start-up traffic is forgotten last, so the exact message and command counts
    // in the tests cover just what the test did. A failed ASSERT here makes GoogleTest skip the
    // test body.
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"), 0);
        setSetting("CommPort", "TermNumb", "1");
        ASSERT_TRUE(startInMode(mode));
        forgetStartUp();
    }
    // SetUp reads this after construction, so a derived fixture can choose another mode in its
    // constructor.
    int mode = 3; // DORV: commands reach terminal 1 directly

    // Writes the bytes without text translation, so a "\r" or "\r\n" in a test image reaches the
    // decoder unchanged. The file is flushed and closed when f goes out of scope, before the
    // caller uses the returned path. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString image(const QString &name, const QByteArray &bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Toggles the box, so a second call with the same name unticks it. The click lands 8 pixels
    // from the left edge at mid height, on the indicator, since the empty part of a wide check box
    // does not react to clicks.
    void tick(const char *name) {
        auto *box = find<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Records a file through the picker with the first click on LoadPrg.
    void record(const QString &file) {
        scripted->chooseFiles({file});
        click("cmdLoadPrg");
    }
    // Drags files from the desktop onto the file label.
    void drop(const QStringList &files, Qt::DropActions actions = kFromDesktop) {
        // A failure here ends just this helper. The calling test goes on to its next line.
        ASSERT_TRUE(dropFiles(find<QWidget>("lblPrgOrig"), files, actions).first);
    }
    // The page window ticks these boxes and closes with "Ok".
    void choosePages(std::vector<const char *> boxes) {
        // The handler runs later, when the erase click opens the window, so boxes is captured by
        // value: the parameter is gone by then.
        scripted->onModal([boxes](QDialog &d) {
            for (const char *name : boxes) {
                auto *b = d.findChild<QCheckBox *>(QString::fromLatin1(name));
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
            }
            QTest::mouseClick(d.findChild<QPushButton *>("Command1"), Qt::LeftButton);
            return d.result();
        });
    }
    // The commands sent to the terminal since the log was cleared, with their results.
    std::vector<std::string> sent() {
        // Rebuilds the commands from the text of the call log. SendMsg lines do not match the
        // pattern, so commands that go out that way in monitor mode leave this list empty.
        std::vector<std::string> out;
        // Multiline mode lets ^ and $ match at each log line instead of just at the ends of the
        // whole log. The pattern is static so that it is compiled once.
        static const QRegularExpression line(QStringLiteral("^SendCommand\\(\"(.*)\"\\) = (-?\\d+)$"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromStdString(callLog()));
        while (it.hasNext()) {
            const auto m = it.next();
            // A result of 0 is dropped and another one is kept: "@CFG 00 0" answered with -1
            // becomes "@CFG 00 0 = -1", while a plain "@CFG 00 0" means it succeeded.
            out.push_back(m.captured(1).toStdString() + (m.captured(2) == "0" ? "" : " = " + m.captured(2).toStdString()));
        }
        return out;
    }
    // Keeps the order in which the messages were shown, so a test can compare a whole dialogue at
    // once.
    std::vector<QString> messageTexts() {
        std::vector<QString> out;
        for (const auto &m : scripted->messages)
            out.push_back(m.text);
        return out;
    }
    // The four commands that open an erase sequence. Just the third varies: it carries the marker
    // number of the lowest page to be erased, such as "@CFG 88 13" when the image starts at "@13".
    static std::vector<std::string> entry(const std::string &start) {
        return {"@MEM 667B 05", "@CFG 00 0", start, "%%"};
    }
};

TEST_F(Firmware, FirstClickRecordsSecondLoadsAndNoMessageOutsideArmedMode) {
    const QString file = image("prog.a03", ":10000000AA\n:10001000BB\n:00000001FF\n");
    record(file);
    // Must be an ASSERT, because front() on an empty list below would be undefined.
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    const auto &request = scripted->fileRequests.front();
    EXPECT_EQ(request.title, "LoadPrg Dialog");
    ASSERT_EQ(request.filters.size(), 4);
    EXPECT_EQ(request.filters[0].first, "Firmware file (*.xbh)");
    EXPECT_EQ(request.filters[1].second, "*.a03");
    EXPECT_EQ(text("lblPrgOrig"), "prog.a03");
    EXPECT_EQ(find<platform::ClickLabel>("lblPrgOrig")->tag(), file);
    EXPECT_EQ(callLog().find("SendPrg"), std::string::npos) << "the first click only records";

    click("cmdLoadPrg");
    // The expected result 3 matches the three lines of prog.a03.
    EXPECT_NE(callLog().find("SendPrg(\"" + file.toStdString() + "\") = 3"), std::string::npos) << callLog();
    EXPECT_EQ(text("lblLoadPrg"), "3");
    // The digits before the point may be missing and up to two may follow it, so both ".05" and
    // "1.25" pass, while an empty label fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d*\\.\\d{0,2}$")).match(text("lblElapsed")).hasMatch())
        << text("lblElapsed").toStdString();
    // Scripts the result of the next SendPrg. No erase has run, so the console is not armed and
    // the failure shows up in the label alone.
    ostrelsim_fail_next("SendPrg", -1);
    click("cmdLoadPrg");
    EXPECT_EQ(text("lblLoadPrg"), "-1");
    EXPECT_TRUE(scripted->messages.empty()) << "outside armed mode a load shows nothing";
    EXPECT_EQ(terminalFlash().firmware, "1.0");

    // A click on the label forgets the file: the next LoadPrg asks again.
    click("lblPrgOrig");
    EXPECT_EQ(text("lblPrgOrig"), "");
    EXPECT_EQ(text("lblLoadPrg"), "");
    EXPECT_EQ(find<platform::ClickLabel>("lblPrgOrig")->tag(), "");
    click("cmdLoadPrg");
    // One request came from record() and the second shows that the label click really cleared the
    // recorded path.
    EXPECT_EQ(scripted->fileRequests.size(), 2u);
    EXPECT_EQ(text("lblPrgOrig"), "") << "picker cancelled: nothing recorded";
}

TEST_F(Firmware, DroppedFileThatIsNoImageIsShownButNotRecorded) {
    const QString old = image("old.a03", ":00000001FF\n");
    record(old);
    drop({image("notes.txt", "text\n")});
    EXPECT_EQ(text("lblPrgOrig"), "notes.txt");
    EXPECT_TRUE(scripted->messages.empty());
    // The shown name and the load agree: the picker opens instead of loading old.a03.
    click("cmdLoadPrg");
    // The second request proves that the drop discarded old.a03. Had it stayed recorded, this
    // click would have sent it without asking.
    EXPECT_EQ(scripted->fileRequests.size(), 2u);
    EXPECT_EQ(callLog().find("SendPrg"), std::string::npos);

    // A source that does not offer copy, move and link is refused.
    drop({image("fw.xbh", "@05\n")}, Qt::CopyAction);
    EXPECT_EQ(text("lblPrgOrig"), "notes.txt");
    EXPECT_TRUE(sent().empty());
}

TEST_F(Firmware, EraseRequiresAnImageAndCancelSendsNothing) {
    click("cmdxFlash");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "No file *.xbh selected!");
    EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Information);

    // The upper-case extension is deliberate input: it must count as an *.xbh image, and the
    // question must show the name as it is spelled on disk.
    record(image("FW.XBH", "@05\n"));
    scripted->answerMessage(MessageAnswer::Cancel);
    click("cmdxFlash");
    // The count includes the message from the first click: "No file" at index 0, then the question
    // and the abort notice.
    ASSERT_EQ(scripted->messages.size(), 3u);
    EXPECT_EQ(scripted->messages[1].text, "Erase Flash pages according to FW.XBH Data content ?");
    EXPECT_EQ(scripted->messages[1].title, "Flash memory erasing...");
    EXPECT_EQ(scripted->messages[1].buttons, MessageButtons::YesNoCancel);
    // The buttons count from 1 in the order Yes, No, Cancel.
    EXPECT_EQ(scripted->messages[1].defaultButton, 2) << "Enter answers No";
    EXPECT_EQ(scripted->messages[1].icon, MessageIcon::Exclamation);
    EXPECT_EQ(scripted->messages[2].text, "User Abort !!");
    EXPECT_EQ(scripted->messages[2].buttons, MessageButtons::CancelTryContinue);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(form->bootLoadArmed());
}

// Runs the full erase for several page selections and compares the commands with the pages the
// terminal really erased. Pages come either from the markers in the image, after a Yes, or from
// the page window, after a No.
TEST_F(Firmware, SequencesOfTheMaskReachTheTerminal) {
    struct Row {
        const char *name;
        QByteArray image;              // decoded when it names pages
        std::vector<const char *> boxes; // else chosen in the page window
        std::string start;
        std::vector<std::string> erase;
        // Bit n stands for page n, so 0x47 is 0x40 + 0x04 + 0x02 + 0x01, which is pages 6, 2, 1
        // and 0.
        uint32_t erased;
    };
    // Marker 5 + 2n names page n: "@05" is page 0 and "@17" is page 6. The first erase command
    // covers page 0 with its first two digits and pages 1 and 2 with the next two. The second has
    // page 3 at digit five and page 4 at digit six, the third page 5 at digit seven and page 6 at
    // digit eight. A command with no page to erase is left out, so page 4 alone sends just
    // "%%F000001".
    const Row rows[] = {
        {"all", "@05\n@07\n@09\n@11\n@13\n@15\n@17\n", {}, "@CFG 88 5",
         {"%%F1111", "%%F000011", "%%F00000011"}, 0x7F},
        {"Upgrade FW only", "", {"chkOption_2"}, "@CFG 88 5", {"%%F1111", "%%F00000001"}, 0x47},
        {"Upgrade FlashApp only", "", {"chkOption_1"}, "@CFG 88 11", {"%%F000010"}, 0x08},
        {"page 4", "@13:data\n", {}, "@CFG 88 13", {"%%F000001"}, 0x10},
        {"page 0", "@05:data\n", {}, "@CFG 88 5", {"%%F1100"}, 0x01},
        {"page 5", "", {"chkpages_5"}, "@CFG 88 15", {"%%F00000010"}, 0x20},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"), 0); // a fresh terminal on the open channel
        // Forgets the file of the previous row. Without this the click inside record() would load
        // that file instead of opening the picker.
        click("lblPrgOrig");
        clearLog();
        // Rows that choose pages in the window get an image holding just an end record, so no page
        // can come from the file.
        record(image("fw.xbh", r.image.isEmpty() ? QByteArray(":00000001FF\n") : r.image));
        scripted->modals.clear();
        if (!r.boxes.empty())
            choosePages(r.boxes);
        // Yes takes the pages from the image and No opens the page window, so the answer has to
        // agree with whether choosePages() was queued.
        scripted->answerMessage(r.boxes.empty() ? MessageAnswer::Yes : MessageAnswer::No);
        click("cmdxFlash");
        std::vector<std::string> expected = entry(r.start);
        expected.insert(expected.end(), r.erase.begin(), r.erase.end());
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(scripted->modals.size(), r.boxes.empty() ? 0u : 1u) << "a named page needs no window";
        EXPECT_TRUE(form->bootLoadArmed());
        // The label holds the answer to the last command. A final 0 goes together with the armed
        // state checked above.
        EXPECT_EQ(text("lblSend"), "0");
        EXPECT_EQ(terminalFlash().mode, 1);
        EXPECT_EQ(terminalFlash().erased, r.erased);
        EXPECT_EQ(scripted->messages.size(), 1u) << "only the question";
        // The list survives from row to row, so it is emptied here to keep the count of one valid
        // for the next row.
        scripted->messages.clear();
    }
}

TEST_F(Firmware, NoPageSelectedSendsNothingButADroppedImageIsStillRecorded) {
    const QString file = image("empty.xbh", ":00000001FF\n");
    drop({file}); // Yes by default: the image names no page, the window closes without "Ok"
    // The erase question was answered Yes, yet the window still opened, because the image gave no
    // page to work with.
    ASSERT_EQ(scripted->modals.size(), 1u);
    EXPECT_EQ(scripted->modals[0].title, "Flash memory erasing");
    EXPECT_EQ(messageTexts().back(), "Please, select one or more pages");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(form->bootLoadArmed());
    // Recording the file does not depend on the erase: the path is kept although the sequence was
    // given up.
    EXPECT_EQ(find<platform::ClickLabel>("lblPrgOrig")->tag(), file);
    EXPECT_EQ(scripted->fileRequests.size(), 0u);
}

TEST_F(Firmware, LastAnswerThatIsPositiveDoesNotArm) {
    // Marker 13 is page 4, which needs a single erase command. With the four opening commands that
    // makes five calls, one for each code queued below.
    record(image("fw.xbh", "@13:data\n"));
    for (int32_t code : {0, 0, 0, 0, 2}) // the five calls answer without reaching the terminal
        ostrelsim_fail_next("SendCommand", code);
    click("cmdxFlash");
    EXPECT_EQ(sent().size(), 5u);
    // A 2 does not stop the sequence the way a negative answer does, but arming requires the last
    // answer to be 0.
    EXPECT_EQ(text("lblSend"), "2");
    EXPECT_FALSE(form->bootLoadArmed());
}

TEST_F(Firmware, RefusedCommandStopsTheSequence) {
    record(image("fw.xbh", "@05\n"));
    // Queued results are used up in order: the 0 goes to "@MEM 667B 05" and the -1 to "@CFG 00 0",
    // so the refusal falls in the middle of the sequence.
    ostrelsim_fail_next("SendCommand", 0);
    ostrelsim_fail_next("SendCommand", -1);
    click("cmdxFlash");
    EXPECT_EQ(sent(), (std::vector<std::string>{"@MEM 667B 05", "@CFG 00 0 = -1"}));
    EXPECT_EQ(text("lblSend"), "-1");
    EXPECT_FALSE(form->bootLoadArmed());
    EXPECT_EQ(scripted->messages.size(), 1u) << "the sequence stops silently";
}

TEST_F(Firmware, ImageThatCannotBeReadErasesNothing) {
    const QString file = image("gone.xbh", "@05\n");
    record(file);
    // Removed after recording, because the image is read when the erase runs and not when the file
    // is chosen.
    QFile::remove(file);
    click("cmdxFlash");
    ASSERT_EQ(scripted->messages.size(), 2u);
    EXPECT_TRUE(scripted->messages[1].text.startsWith("Cannot read " + file)) << scripted->messages[1].text.toStdString();
    EXPECT_EQ(scripted->messages[1].icon, MessageIcon::Critical);
    // An unreadable image is not treated like one without pages: the page window does not open as
    // a way round it.
    EXPECT_TRUE(scripted->modals.empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(form->bootLoadArmed());
}

TEST_F(Firmware, EraseDecodesTheRecordedImageWhateverAnotherPickerChose) {
    record(image("page5.xbh", "@15\n"));
    // The send file picker changes the shared folder and name.
    scripted->chooseFiles({image("other.xbh", "@05\n")});
    click("cmdSendFile");
    click("cmdxFlash");
    // Marker 15 gives page 5. Had other.xbh been decoded, the list would hold "@CFG 88 5" and
    // "%%F1100" instead.
    EXPECT_EQ(sent(), (std::vector<std::string>{"@MEM 667B 05", "@CFG 00 0", "@CFG 88 15", "%%", "%%F00000010"}));
}

TEST_F(Firmware, DroppedImageIsErasedLoadedAndRunsAfterTheReboot) {
    // Names page 1, which the dropped image does not. If the erase used this file, the start
    // command would end in 7.
    const QString older = image("older.xbh", "@VER 0.9\n@07\n");
    record(older);
    const QString file = image("NEW.XBH", "@VER 2.10\r\n@05:10000000AA\r\n@11:10000000BB\r\n:00000001FF\r\n");
    drop({file}); // Yes to the erase question
    // "@05" and "@11" are pages 0 and 3, so the sequence starts at 5 and sends two erase commands.
    // The "\r\n" line ends must not disturb the decoding.
    EXPECT_EQ(sent(), (std::vector<std::string>{"@MEM 667B 05", "@CFG 00 0", "@CFG 88 5", "%%", "%%F1100",
                                                "%%F000010"}));
    EXPECT_TRUE(form->bootLoadArmed());
    EXPECT_FALSE(form->droppedImage()) << "the drop's state ends with its sequence";
    EXPECT_EQ(text("lblPrgOrig"), "NEW.XBH");
    EXPECT_EQ(find<platform::ClickLabel>("lblPrgOrig")->tag(), file) << "the dropped image, not the older one";

    clearLog();
    scripted->messages.clear();
    click("cmdLoadPrg"); // Yes to the block question
    EXPECT_NE(callLog().find("SendPrg(\"" + file.toStdString() + "\") = 4"), std::string::npos) << callLog();
    // The reboot pair. Unlike the commands that enter the boot loader, "CFG 88 0" goes out without
    // a leading "@".
    EXPECT_EQ(sent(), (std::vector<std::string>{"CFG 88 0", "%%"}));
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Have you finished to load a FW block ?", "Update Firmware OK!"}));
    EXPECT_EQ(scripted->messages[0].title, "Attention");
    EXPECT_EQ(scripted->messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(scripted->messages[1].icon, MessageIcon::None);
    EXPECT_FALSE(form->bootLoadArmed());
    // Mode 0 is the running firmware and 1 the boot loader. The version from the "@VER" line
    // appears once the terminal has left the boot loader.
    EXPECT_EQ(terminalFlash().mode, 0);
    EXPECT_EQ(terminalFlash().firmware, "2.10");
}

TEST_F(Firmware, PageLeftUnerasedFailsTheLoadAndTheOldFirmwareStays) {
    record(image("fw.xbh", "@VER 3.0\n@05:data\n@11:data\n"));
    // Erases page 0 alone, while the image also holds data for page 3 under "@11".
    choosePages({"chkpages_0"});
    scripted->answerMessage(MessageAnswer::No);
    click("cmdxFlash");
    ASSERT_TRUE(form->bootLoadArmed());
    scripted->messages.clear();

    click("cmdLoadPrg");
    EXPECT_EQ(text("lblLoadPrg"), "-1");
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_EQ(scripted->messages[0].text, "Update Error !!");
    EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(form->bootLoadArmed()) << "still armed after a failed load";
    // Nothing was written, not even to page 0, which had been erased and was ready for its data.
    EXPECT_EQ(terminalFlash().written, 0u);
    EXPECT_EQ(terminalFlash().firmware, "1.0");
}

TEST_F(Firmware, NoToTheBlockQuestionAsksAgainOnTheNextLoad) {
    const QString block1 = image("block1.xbh", "@05:data\n");
    const QString block2 = image("block2.xbh", "@VER 4.2\n@11:data\n");
    record(block1);
    // Pages 0 and 3 are erased in one go, and each of the two blocks then fills one of them. The
    // terminal can reboot after the second load because no erased page is left empty.
    choosePages({"chkpages_0", "chkpages_3"});
    scripted->answerMessage(MessageAnswer::No);
    click("cmdxFlash");
    ASSERT_TRUE(form->bootLoadArmed());

    scripted->messages.clear();
    scripted->answerMessage(MessageAnswer::No);
    click("cmdLoadPrg");
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Have you finished to load a FW block ?"}));
    EXPECT_TRUE(form->bootLoadArmed());
    EXPECT_EQ(terminalFlash().mode, 1) << "left in the boot loader";

    // Lets record() open the picker for the second block. Forgetting the file does not disarm the
    // console: the next load asks the block question again.
    click("lblPrgOrig");
    record(block2);
    clearLog();
    click("cmdLoadPrg");
    // The messages were not cleared between the two loads, so the first question is from block1
    // and the other two entries are from block2.
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Have you finished to load a FW block ?",
                                                    "Have you finished to load a FW block ?", "Update Firmware OK!"}));
    EXPECT_EQ(sent(), (std::vector<std::string>{"CFG 88 0", "%%"}));
    EXPECT_EQ(terminalFlash().firmware, "4.2");
}

TEST_F(Firmware, RebootRefusedOrNothingLoadedGivesErrorOnReboot) {
    // Every page erased, the image fills only page 0: the terminal will not leave its boot loader.
    record(image("fw.xbh", "@05:data\n"));
    choosePages({"chkOption_0"});
    scripted->answerMessage(MessageAnswer::No);
    click("cmdxFlash");
    scripted->messages.clear();
    clearLog();
    click("cmdLoadPrg");
    // The terminal accepts "CFG 88 0" and refuses the "%%" that follows, so the failure is
    // reported as a reboot error.
    EXPECT_EQ(sent(), (std::vector<std::string>{"CFG 88 0", "%% = -1"}));
    EXPECT_EQ(messageTexts().back(), "Error on reboot !!");
    EXPECT_EQ(scripted->messages.back().icon, MessageIcon::Critical);
    // A failed reboot ends the armed state although the terminal itself is still in mode 1. This
    // differs from a failed load, which leaves the console armed.
    EXPECT_FALSE(form->bootLoadArmed());
    EXPECT_EQ(terminalFlash().mode, 1);

    // "CFG 88 0" refused: no reboot, no message.
    ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"), 0); // a fresh terminal on the open channel
    click("lblPrgOrig");
    record(image("fw2.xbh", "@07:data\n"));
    // Marker 7 is page 1, so the erased page and the image agree here and the scripted refusal is
    // the sole cause of the failure.
    choosePages({"chkpages_1"});
    scripted->answerMessage(MessageAnswer::No);
    click("cmdxFlash");
    scripted->messages.clear();
    clearLog();
    // Queued after the erase so that it meets the first SendCommand of the reboot. The SendPrg in
    // between does not use it up.
    ostrelsim_fail_next("SendCommand", -1);
    click("cmdLoadPrg");
    EXPECT_EQ(sent(), (std::vector<std::string>{"CFG 88 0 = -1"}));
    EXPECT_EQ(messageTexts(), (std::vector<QString>{"Have you finished to load a FW block ?",
                                                    "CFG 88 0 was refused (-1): the terminal is still in its boot "
                                                    "loader."}));
    EXPECT_EQ(scripted->messages.back().icon, MessageIcon::Critical);
    EXPECT_FALSE(form->bootLoadArmed());
    EXPECT_EQ(terminalFlash().mode, 1);
}

TEST_F(Firmware, LaterEraseAfterADropNeverLoadsByItself) {
    drop({image("fw.xbh", "@VER 2.0\n@05:data\n")});
    ASSERT_TRUE(form->bootLoadArmed());
    // The erase again, this time refused by the terminal: nothing may follow it.
    clearLog();
    // Hits the first command of the repeated sequence, which therefore stops after one call.
    ostrelsim_fail_next("SendCommand", -1);
    click("cmdxFlash");
    EXPECT_EQ(sent(), (std::vector<std::string>{"@MEM 667B 05 = -1"}));
    EXPECT_EQ(callLog().find("SendPrg"), std::string::npos) << callLog();
    // This time no refusal is scripted, so a sequence that runs through is also shown not to
    // trigger a load left over from the drop.
    click("cmdxFlash");
    EXPECT_EQ(callLog().find("SendPrg"), std::string::npos) << callLog();
}

TEST_F(Firmware, DropTakesACopyWhateverTheSourceProposes) {
    const TakenDrop taken = dropProposingMove(find<QWidget>("lblPrgOrig"), image("fw.xbh", "@05:data\n"));
    // Checks the premise of the test: if the source did not propose a move, the copy expected
    // below would prove nothing.
    ASSERT_EQ(taken.proposed, Qt::MoveAction) << "Shift proposes a move: the source would delete the file";
    EXPECT_TRUE(taken.enterAccepted);
    EXPECT_EQ(taken.enterAction, Qt::CopyAction);
    EXPECT_TRUE(taken.dropAccepted);
    EXPECT_EQ(taken.dropAction, Qt::CopyAction);
    EXPECT_EQ(text("lblPrgOrig"), "fw.xbh");
}

TEST_F(Firmware, DropIsRefusedWhileXFlashIsDisabled) {
    const QString file = image("NEW.XBH", "@VER 2.0\n@05:data\n");
    click("cmdSetTerm"); // shows AutoGetResp in this mode
    for (const char *box : {"chkAutoMsg", "chkAutoCom"}) {
        SCOPED_TRACE(box);
        // Drops the messages of the previous round, because the comparison below expects exactly
        // one.
        forgetStartUp();
        tick(box);
        ASSERT_FALSE(find<QWidget>("cmdxFlash")->isEnabled());
        drop({file});
        EXPECT_EQ(messageTexts(), (std::vector<QString>{"NEW.XBH was not taken: xFlash is disabled while Vel58 "
                                                        "Monitor, AutoGetResp or AutoMsg is on. Nothing was erased."}));
        EXPECT_EQ(scripted->messages[0].icon, MessageIcon::Exclamation);
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(text("lblPrgOrig"), "");
        EXPECT_FALSE(form->droppedImage());
        // Unticks the box so that the next round finds xFlash disabled by its own box alone.
        tick(box);
    }
    EXPECT_EQ(terminalFlash().mode, 0);
}

// AutoMsg repeats the command box's text every second: never a command the sequences made.
TEST_F(Firmware, AutoMsgNeverRepeatsTheEraseOrTheReboot) {
    auto *box = find<QComboBox>("cmbSend");
    box->setEditText("ECHO tick");
    record(image("fw.xbh", "@VER 7.0\n@11:data\n"));
    click("cmdxFlash"); // Yes: page 3 from the image
    ASSERT_TRUE(form->bootLoadArmed());
    EXPECT_EQ(box->currentText(), "ECHO tick");
    tick("chkAutoMsg");
    ASSERT_TRUE(form->autoMsgTimer()->isActive());
    // Calls the tick directly, so the test need not wait a second for the timer.
    form->AutoMsgTimerTick();
    settleTimerCall();
    click("cmdLoadPrg"); // Yes to the block question
    EXPECT_TRUE(form->autoMsgTimer()->isActive()) << "running again after the load";
    form->AutoMsgTimerTick();
    settleTimerCall();
    // The first "ECHO tick" falls between erase and load and the second after the reboot. In both
    // places a box changed by the sequence would have repeated "%%F000010" or "%%" instead.
    EXPECT_EQ(sent(), (std::vector<std::string>{"@MEM 667B 05", "@CFG 00 0", "@CFG 88 11", "%%", "%%F000010",
                                                "ECHO tick", "CFG 88 0", "%%", "ECHO tick"}));
    EXPECT_EQ(messageTexts().back(), "Update Firmware OK!");
    EXPECT_EQ(terminalFlash().mode, 0);
    EXPECT_EQ(terminalFlash().firmware, "7.0");
}

// Page lines read by one rule on both sides: the decoder erases what the terminal writes.
TEST_F(Firmware, ImagesWithLoneCarriageReturnsOrABlankAfterTheSignReachTheTerminal) {
    struct Row {
        const char *name;
        QByteArray image;
        std::vector<std::string> erase;
    };
    // Blanks and a plus sign before the number are skipped and letters after it end it, so "@ 5y"
    // is marker 5 and "@+9" is marker 9. A lone "\r" ends a line. If the two sides disagreed, a
    // page written but not erased would fail the load, and one erased but not written would block
    // the reboot.
    const Row rows[] = {
        {"@ 5y", "@VER 5.1\n@ 5y:data\n", {"%%F1100"}},
        {"lone CR", "@VER 5.2\r@05:data\r@11:data\r", {"%%F1100", "%%F000010"}},
        {"tab and sign", "@VER 5.3\n@\t7:data\n@+9:data\n", {"%%F0011"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"), 0);
        click("lblPrgOrig");
        scripted->messages.clear();
        const QString file = image("fw.xbh", r.image);
        drop({file}); // Yes: the pages the image names
        clearLog();
        click("cmdLoadPrg"); // Yes to the block question
        EXPECT_EQ(messageTexts().back(), "Update Firmware OK!");
        EXPECT_EQ(terminalFlash().mode, 0) << "left the boot loader";
        // "@VER " takes five bytes and the version the next three, so "@VER 5.1" gives "5.1". A
        // row with a longer version would need another length.
        EXPECT_EQ(terminalFlash().firmware, QByteArray(r.image).mid(5, 3).toStdString());
    }
}

class MonitorFirmware : public Firmware {
protected:
    // Set in the constructor because GoogleTest calls SetUp() afterwards, and SetUp() starts the
    // console in this mode.
    MonitorFirmware() { mode = 1; } // VEL58New: the line the hosted control polls
};

// Erased in panel mode, loaded with the monitor on: "CFG 88 0" and the reboot go by SendMsg,
// the terminal runs them, and what the console says is what the terminal did.
TEST_F(MonitorFirmware, LoadWithTheMonitorOnReachesTheTerminalAndTakesItsRefusal) {
    struct Row {
        const char *name;
        QByteArray image;
        std::vector<const char *> pages; // none: the pages the image names
        std::string reboot, firmware;
        int mode;
        QString message;
    };
    // The first row fills both pages it erased, so the reboot succeeds. The second leaves erased
    // pages empty: the refusal arrives as -3 from SendMsg, and the terminal stays in mode 1 with
    // firmware 1.0.
    const Row rows[] = {
        {"image's pages erased", "@VER 2.10\n@05:data\n@11:data\n", {}, "SendMsg(1, \"%%\") = 0", "2.10", 0,
         "Update Firmware OK!"},
        {"every page erased, one written", "@VER 2.20\n@05:data\n", {"chkOption_0"}, "SendMsg(1, \"%%\") = -3",
         "1.0", 1, "Error on reboot !!"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(ostrelsim_load_world_text("terminal 1\n"), 0);
        click("lblPrgOrig");
        record(image("fw.xbh", r.image));
        if (!r.pages.empty()) {
            choosePages(r.pages);
            scripted->answerMessage(MessageAnswer::No);
        }
        // The erase has to come before the monitor is switched on, because xFlash is disabled
        // while it runs.
        click("cmdxFlash");
        ASSERT_TRUE(form->bootLoadArmed());
        ASSERT_EQ(terminalFlash().mode, 1);
        click("cmdInitV58");
        tick("chkMonitor");
        ASSERT_FALSE(find<QWidget>("cmVel58")->isHidden());
        clearLog();
        scripted->messages.clear();
        click("cmdLoadPrg"); // Yes to the block question
        EXPECT_NE(callLog().find("SendMsg(1, \"CFG 88 0\") = 0"), std::string::npos) << callLog();
        EXPECT_NE(callLog().find(r.reboot), std::string::npos) << callLog();
        EXPECT_TRUE(sent().empty()) << "nothing by SendCommand in monitor mode";
        EXPECT_EQ(messageTexts().back(), r.message);
        EXPECT_EQ(terminalFlash().mode, r.mode);
        EXPECT_EQ(terminalFlash().firmware, r.firmware);
        // Switches the monitor off again, or the erase click of the next row would meet a disabled
        // button.
        tick("chkMonitor");
    }
}

TEST_F(MonitorFirmware, DropInMonitorModeIsRefusedAndNothingGoesOut) {
    click("cmdInitV58");
    tick("chkMonitor");
    ASSERT_FALSE(find<QWidget>("cmVel58")->isHidden());
    ASSERT_FALSE(find<QWidget>("cmdxFlash")->isEnabled());
    // Clears what switching on the monitor left behind, so the single message expected below can
    // come from the drop alone.
    forgetStartUp();
    drop({image("NEW.XBH", "@VER 2.0\n@05:data\n")});
    ASSERT_EQ(messageTexts().size(), 1u);
    EXPECT_TRUE(messageTexts()[0].startsWith("NEW.XBH was not taken: xFlash is disabled")) << messageTexts()[0].toStdString();
    // Covers the three calls by which the console could reach the terminal here: a monitor
    // message, a direct command and a file load.
    for (const char *call : {"SendMsg", "SendCommand", "SendPrg"})
        EXPECT_EQ(callLog().find(call), std::string::npos) << callLog();
    EXPECT_FALSE(form->bootLoadArmed());
    EXPECT_EQ(terminalFlash().mode, 0);
    EXPECT_EQ(terminalFlash().firmware, "1.0");
}

} // namespace
