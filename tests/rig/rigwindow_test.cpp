// Test rigs in the window: F4 in the command box picks a rig (the picker answered by the
// scripted UI), the rig runs on the window's session over the simulated line and its
// cases fill the rig window's table; Stop, Esc and the close box while it runs; the
// finished table saved as the reports the command line writes.
#include "consolefixture.h"
#include "reportchecks.h"

#include "console/rigwindow.h"
#include "session/session.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <string>

using testsupport::ConsoleFixture;

namespace {

// Terminals 1 to 4; 2 fails every exchange.
const char *const kWorld = "terminal 1\n  param 1 19200\n"
                           "terminal 2 faulty\n  param 1 19200\n"
                           "terminal 3\n  param 1 19200\n"
                           "terminal 4\n  param 1 19200\n";

const char *const kBaudRig = "each_terminal{'1-4', name = 'baud', function()\n"
                             "  expect(param(1), '^19200$', 'baud rate')\n"
                             "end}\n";

class RigWindowTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ(ostrelsim_load_world_text(kWorld), 0);
        setSetting("CommPort", "OptMode", "1");
        setSetting("CommPort", "TermNumb", "1");
        // The window's session capture, on since the last run.
        setSetting("ReplyLog", "Capture", "1");
        setSetting("ReplyLog", "CaptureFile", path("session.log"));
        ASSERT_TRUE(start());
        find<QPushButton>("cmdInit")->click();
        ASSERT_NE(find<QLabel>("lblInit")->text(), "-1");
        find<QPushButton>("cmdSetTerm")->click();
        ASSERT_EQ(find<QLabel>("lblSetTerm")->text(), "0");
        clearLog();
        scripted->beeps = 0;
    }
    QString writeRig(const QByteArray &text, const QString &name = QStringLiteral("bench.lua")) {
        EXPECT_TRUE(testsupport::writeBytes(path(name), text));
        return path(name);
    }
    void pressF4(QWidget *w) { testsupport::pressKeyIn(w, Qt::Key_F4); }
    // The operator presses F4 in the command box and picks the rig.
    void runWithF4(const QByteArray &rig, const QString &name = QStringLiteral("bench.lua")) {
        scripted->chooseFiles({writeRig(rig, name)});
        pressF4(find<QComboBox>("cmbSend"));
    }
    template <typename T> T *inRig(const char *name) {
        console::RigWindow *w = form->rigWindow();
        EXPECT_NE(w, nullptr);
        T *found = w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The table as the operator reads it, a row "terminal | check | outcome" each.
    std::string rows() {
        QStringList shown;
        QTableWidget *table = inRig<QTableWidget>("tblCases");
        for (int r = 0; table && r < table->rowCount(); ++r)
            shown << table->item(r, 0)->text() + " | " + table->item(r, 1)->text() + " | " + table->item(r, 2)->text();
        return shown.join("; ").toStdString();
    }
    QString cell(int row, int column) { return inRig<QTableWidget>("tblCases")->item(row, column)->text(); }
    QString status() { return inRig<QLabel>("lblRigStatus")->text(); }
    static std::string read(const QString &file) { return testsupport::fileBytes(file).toStdString(); }
};

TEST_F(RigWindowTest, F4InTheCommandBoxPicksARigWhoseCasesFillTheTable) {
    pressF4(find<QLineEdit>("txtPattern"));
    EXPECT_TRUE(scripted->fileRequests.empty()) << "F4 belongs to the command box";

    runWithF4(kBaudRig);
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    const platform::FileDialogRequest &request = scripted->fileRequests[0];
    EXPECT_EQ(request.title, "Load Rig");
    ASSERT_EQ(request.filters.size(), 2);
    EXPECT_EQ(request.filters[0], (QPair<QString, QString>{"Lua rig (*.lua)", "*.lua"}));
    // The dialog itself, on a folder of rigs and other files: each filter shown once, the
    // rigs by "*.lua", and "All files" with the names that have no dot.
    ASSERT_TRUE(QDir(dir.path()).mkpath("rigs"));
    for (const char *name : {"RIGNOTES", "notes.txt", "fleet.lua", "smoke.lua"})
        writeRig("", QStringLiteral("rigs/") + QString::fromLatin1(name));
    platform::FileDialogRequest inFolder = request;
    inFolder.folder = path("rigs");
    const auto dialog = platform::makeFileDialog(inFolder);
    dialog->show();
    auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
    ASSERT_TRUE(types);
    EXPECT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), "Lua rig (*.lua)");
    EXPECT_EQ(types->itemText(1), "All files (*.*)");
    auto listed = [&](int filter, const QStringList &expected) {
        return testsupport::namesListed(*dialog, filter, expected).join(", ").toStdString();
    };
    EXPECT_EQ(listed(0, {"fleet.lua", "smoke.lua"}), "fleet.lua, smoke.lua");
    EXPECT_EQ(listed(1, {"RIGNOTES", "fleet.lua", "notes.txt", "smoke.lua"}), "RIGNOTES, fleet.lua, notes.txt, smoke.lua");
    dialog->close();

    EXPECT_EQ(rows(), "T001 | baud | passed; T002 | baud | failed; T003 | baud | passed; T004 | baud | passed");
    EXPECT_TRUE(cell(0, 4).isEmpty());
    EXPECT_TRUE(cell(1, 4).startsWith("SetTerminal(2) failed: -1")) << cell(1, 4).toStdString();
    EXPECT_TRUE(cell(2, 3).endsWith(" s")) << cell(2, 3).toStdString();
    EXPECT_TRUE(status().startsWith("A case failed.\n3 passed, 1 failed, 0 in error, 0 skipped in ")) << status().toStdString();
    EXPECT_TRUE(form->rigWindow()->isVisible());
    EXPECT_TRUE(inRig<QPushButton>("cmdSaveJunit")->isEnabled());
    EXPECT_FALSE(inRig<QPushButton>("cmdStopRig")->isEnabled());

    // On the window's line: its channel stays open, and the terminal the window had
    // selected answers its calls again.
    const std::string log = callLog();
    EXPECT_NE(log.find("SetTerminal(4)"), std::string::npos) << log;
    EXPECT_EQ(log.find("InitCOMM"), std::string::npos) << log;
    EXPECT_EQ(log.find("ExitCOMM"), std::string::npos) << log;
    EXPECT_NE(log.rfind("SetTerminal(1)"), std::string::npos) << log;
    EXPECT_GT(log.rfind("SetTerminal(1)"), log.rfind("SetTerminal(4)")) << log;
    EXPECT_TRUE(form->session().channelOpen());
    EXPECT_EQ(form->session().address(), 1);
    // Recorded as the window's own calls are.
    const std::string captured = read(path("session.log"));
    EXPECT_NE(captured.find("Rig start " + path("bench.lua").toStdString()), std::string::npos) << captured;
    EXPECT_NE(captured.find("T004 * GetParameter 1 result 0"), std::string::npos) << captured;

    // A second run empties the table first.
    // A case outside any fleet goes to the terminal the window had selected.
    runWithF4("case('alone', function() expect(terminal(), '^1$', 'the window\\'s terminal') end)\n");
    EXPECT_EQ(rows(), "T001 | alone | passed");
    EXPECT_EQ(status().section('\n', 0, 0).toStdString(), "Every case passed.");
}

TEST_F(RigWindowTest, ARigThatCannotRunSaysWhyNamingFileAndLine) {
    runWithF4("case('one', function() end)\nthis is no Lua\n", "broken.lua");
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(status().startsWith("The rig could not run.\n")) << status().toStdString();
    EXPECT_TRUE(status().contains("broken.lua:2:")) << status().toStdString();
    EXPECT_FALSE(inRig<QPushButton>("cmdSaveJunit")->isEnabled()) << "nothing to save";
    EXPECT_EQ(callLog(), "");
}

// Stop, the close box and Esc while the rig runs each end it after the case in progress;
// the window stays and shows the cases that ran, while keys for the main window are
// dropped. Once it has ended, Esc closes it.
TEST_F(RigWindowTest, StopEscAndTheCloseBoxEndTheRunAfterTheCaseInProgress) {
    struct Way {
        const char *name;
        std::function<void(console::RigWindow &)> ask;
    } ways[] = {
        {"Stop", [](console::RigWindow &w) {
             QTest::mouseClick(w.findChild<QPushButton *>("cmdStopRig"), Qt::LeftButton);
         }},
        {"close box", [](console::RigWindow &w) { w.close(); }},
        {"Esc", [](console::RigWindow &w) { QTest::keyClick(w.findChild<QTableWidget *>("tblCases"), Qt::Key_Escape); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // Pressed once the second case has ended, in the window's turn between cases.
        QTimer watch;
        bool asked = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            console::RigWindow *w = form->rigWindow();
            auto *table = w ? w->findChild<QTableWidget *>("tblCases") : nullptr;
            if (!asked && table && table->rowCount() == 2 && w->running()) {
                asked = true;
                // Typing into the main window meanwhile reaches nothing, as during a script.
                QTest::keyClicks(find<QComboBox>("cmbSend"), "DIR");
                way.ask(*w);
            }
        });
        watch.start(0);
        runWithF4(kBaudRig);
        watch.stop();
        EXPECT_TRUE(asked);
        EXPECT_EQ(find<QComboBox>("cmbSend")->currentText(), "");
        EXPECT_EQ(rows(), "T001 | baud | passed; T002 | baud | failed");
        EXPECT_TRUE(status().startsWith("Stopped.\n")) << status().toStdString();
        EXPECT_TRUE(status().contains("interrupted")) << status().toStdString();
        EXPECT_EQ(callLog().find("SetTerminal(3)"), std::string::npos);
        ASSERT_TRUE(form->rigWindow()->isVisible());
        QTest::keyClick(inRig<QTableWidget>("tblCases"), Qt::Key_Escape);
        EXPECT_FALSE(form->rigWindow()->isVisible());
        clearLog();
    }
}

TEST_F(RigWindowTest, TheTableIsSavedAsTheReportsCiReads) {
    const QDateTime beforeRun = QDateTime::currentDateTime().addMSecs(-1000);
    runWithF4(kBaudRig);
    QTest::qWait(2100); // saved a while after the run
    scripted->chooseFiles({path("bench.xml")});
    inRig<QPushButton>("cmdSaveJunit")->click();
    ASSERT_EQ(scripted->fileRequests.size(), 2u);
    EXPECT_EQ(scripted->fileRequests[1].fileName, "bench.xml");
    const std::string xml = read(path("bench.xml"));
    testsupport::expectJunitValid(xml, 4, 1, 0, 0);
    EXPECT_NE(xml.find("classname=\"bench.T002\""), std::string::npos) << xml;
    // The suite's time stamp is when the run started, not when it was saved.
    const size_t at = xml.find("timestamp=\"");
    ASSERT_NE(at, std::string::npos);
    const QDateTime stamp = QDateTime::fromString(QString::fromStdString(xml.substr(at + 11, 19)), Qt::ISODate);
    EXPECT_TRUE(stamp.isValid()) << xml.substr(at, 32);
    EXPECT_GE(stamp, beforeRun.addMSecs(-beforeRun.time().msec()));
    EXPECT_LT(stamp, beforeRun.addSecs(2)) << xml.substr(at, 32);

    scripted->chooseFiles({path("bench.json")});
    inRig<QPushButton>("cmdSaveJson")->click();
    const std::map<std::pair<int, std::string>, std::string> expected = {
        {{1, "baud"}, "passed"}, {{2, "baud"}, "failed"}, {{3, "baud"}, "passed"}, {{4, "baud"}, "passed"}};
    EXPECT_EQ(testsupport::jsonOutcomes(read(path("bench.json"))), expected);
    EXPECT_TRUE(scripted->messages.empty());

    // A report that cannot be written says so, and leaves nothing behind.
    scripted->chooseFiles({path("gone/bench.json")});
    inRig<QPushButton>("cmdSaveJson")->click();
    ASSERT_EQ(scripted->messages.size(), 1u);
    EXPECT_TRUE(scripted->messages[0].text.startsWith("Cannot write ")) << scripted->messages[0].text.toStdString();
    EXPECT_EQ(testsupport::fileBytes(path("gone/bench.json")), "<missing>");
}

} // namespace
