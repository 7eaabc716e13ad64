// The PC file pickers and ComDlg, with ScriptedUi choosing the files.
#include "consolefixture.h"
#include "envguard.h"

#include "console/consolestate.h"
#include "console/pickers.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTest>

using console::ComDlg;
using console::PickPcFile;
using console::PickPcSaveFile;
using testsupport::ConsoleFixture;

namespace {

// The pickers return nothing to their caller; they leave the outcome in the state handed to them.
// Each test gets a fresh fixture, so no result carries over from one test to the next.
class Pickers : public ConsoleFixture {
protected:
    console::ConsoleState state;
    // Commas separate the filters, a bar separates the shown text from its masks, and semicolons
    // separate the masks. The second filter thus has two masks.
    const QString filterText = QStringLiteral("Proc source code (*.SRC)|*.src,Text file (*.TXT)|*.txt;*.log");
};

TEST_F(Pickers, OpenPickerRemembersTheFolderPerPurpose) {
    // The closing slash belongs to the expected value: both PickedFolder and the stored setting
    // keep it.
    const QString work = path("work") + '/';
    scripted->chooseFiles({work + "a.src"});
    PickPcFile(state, "SNDF", "Send a file", filterText);
    ASSERT_EQ(scripted->fileRequests.size(), 1u);
    // The reference is finished with before the next picker call, which adds another request to
    // the list.
    const platform::FileDialogRequest &first = scripted->fileRequests[0];
    EXPECT_FALSE(first.save);
    EXPECT_EQ(first.title, "Send a file");
    EXPECT_EQ(first.folder, platform::homeFolder()) << "no folder remembered yet";
    using Filter = QPair<QString, QString>;
    EXPECT_EQ(first.filters,
              (QList<Filter>{{"Proc source code (*.SRC)", "*.src"}, {"Text file (*.TXT)", "*.txt;*.log"}}));
    EXPECT_FALSE(first.multiSelect);
    EXPECT_TRUE(state.PickDone);
    EXPECT_EQ(state.PickedFolder, work);
    EXPECT_EQ(state.PickedName, "a.src");
    EXPECT_EQ(setting("Opendlg", "Lastdirsendfile"), work.toStdString());

    struct Case {
        const char *purpose;
        const char *key;
    } cases[] = {{"LPRG", "Lastdirloadprg"}, {"LOPX", "Lastdiropxfile"}, {"LETH", "Lastdirethfile"}};
    // Each purpose goes through three steps: it starts at the home folder although other purposes
    // have already stored theirs, stores its own under its own key, and opens there the next time.
    for (const Case &c : cases) {
        const QString folder = path(c.purpose) + '/';
        scripted->chooseFiles({folder + "x.bin"});
        PickPcFile(state, c.purpose, "", filterText);
        EXPECT_EQ(scripted->fileRequests.back().folder, platform::homeFolder()) << c.purpose;
        EXPECT_EQ(setting("Opendlg", c.key), folder.toStdString()) << c.purpose;
        // Nothing is queued, so this dialog is cancelled. Its request is still recorded, and that
        // is enough to see which folder it opened on.
        PickPcFile(state, c.purpose, "", filterText); // cancelled
        EXPECT_EQ(scripted->fileRequests.back().folder, folder) << c.purpose;
    }
    PickPcFile(state, "SNDF", "", filterText);
    EXPECT_EQ(scripted->fileRequests.back().folder, work) << "each purpose keeps its own folder";
}

TEST_F(Pickers, OtherPurposeStartsNowhereAndRemembersNothing) {
    scripted->chooseFiles({path("elsewhere/b.txt")});
    PickPcFile(state, "XXXX", "", filterText);
    // A purpose without a key gets an empty folder, not the home folder that a known purpose falls
    // back to. The choice itself works as usual.
    EXPECT_EQ(scripted->fileRequests.back().folder, "");
    EXPECT_EQ(state.PickedName, "b.txt");
    EXPECT_TRUE(state.PickDone);
    // The whole settings file is searched, so the folder would be found under whatever key it had
    // been stored.
    const std::string file = settingsFileBytes();
    EXPECT_EQ(file.find(path("elsewhere").toStdString()), std::string::npos);
}

TEST_F(Pickers, CancelLeavesTheResultsAsTheyWere) {
    scripted->chooseFiles({path("work/a.src")});
    PickPcFile(state, "SNDF", "", filterText);
    ASSERT_TRUE(state.PickDone);
    // Cancelling resets only PickDone. Folder and name still describe the previous choice, so a
    // caller has to look at PickDone before using them.
    PickPcFile(state, "SNDF", "", filterText);
    EXPECT_FALSE(state.PickDone);
    EXPECT_EQ(state.PickedFolder, path("work") + '/');
    EXPECT_EQ(state.PickedName, "a.src");

    // The save picker keeps the same rule, and the suggested name must not turn up as a picked
    // one.
    PickPcSaveFile(state, "", filterText, "RECV.TXT");
    EXPECT_FALSE(state.PickDone);
    EXPECT_EQ(state.PickedName, "a.src");
}

TEST_F(Pickers, AChoiceWithoutFolderGivesEmptyResults) {
    // Both values are set beforehand to tell this case from a cancelled dialog: there the old name
    // stays, here it is emptied. A choice without any slash has no folder to split off, and
    // nothing is stored.
    state.PickDone = false;
    state.PickedName = "old";
    scripted->chooseFiles(QStringList{"a.src"});
    PickPcFile(state, "SNDF", "", filterText);
    EXPECT_EQ(state.PickedFolder, "");
    EXPECT_EQ(state.PickedName, "");
    EXPECT_FALSE(state.PickDone) << "left as it was";
    EXPECT_FALSE(setting("Opendlg", "Lastdirsendfile").has_value());
}

TEST_F(Pickers, SavePickerPresetsTheNameAndRemembersItsFolder) {
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
    testsupport::EnvGuard env("HOME", QFile::encodeName(home));
    env.set("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    const QString recv = path("recv") + '/';
    ASSERT_TRUE(QDir().mkpath(recv));
    scripted->chooseFiles({recv + "HELLO.TXT"});
    PickPcSaveFile(state, "Save as", filterText, "HELLO");
    const platform::FileDialogRequest &r = scripted->fileRequests.back();
    EXPECT_TRUE(r.save);
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(r.fileName, "HELLO");
    EXPECT_EQ(r.folder, home + "/Documents/") << "the names come from the line: not the home folder";
    EXPECT_TRUE(state.PickDone);
    EXPECT_EQ(state.PickedFolder, recv);
    EXPECT_EQ(state.PickedName, "HELLO.TXT");
    EXPECT_EQ(setting("Savedlg", "Lastdirrecvfile"), recv.toStdString());

    PickPcSaveFile(state, "", filterText, QString(260, 'n'));
    EXPECT_EQ(scripted->fileRequests.back().fileName, QString(260, 'n'));
    EXPECT_EQ(scripted->fileRequests.back().folder, recv);
    PickPcSaveFile(state, "", filterText, QString(261, 'n'));
    EXPECT_EQ(scripted->fileRequests.back().fileName, "") << "a name of 261 characters is ignored";
}

TEST_F(Pickers, FirstReceiveFolderIsTheDocumentsFolderElseHomeNeverTheProgramsOwn) {
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home));
    testsupport::EnvGuard env("HOME", QFile::encodeName(home));
    env.set("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    struct Case {
        const char *stored; // Savedlg Lastdirrecvfile; "-" for none
        bool documents;     // the home folder has Documents
        QString expected;
    } cases[] = {
        {"-", false, home + "/"},
        {"-", true, home + "/Documents/"},
        {"gone", false, home + "/"},
        {"gone", true, home + "/Documents/"},
        {"home", false, home + "/"},
        {"kept", true, path("kept")},
    };
    ASSERT_TRUE(QDir().mkpath(path("kept")));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.documents ? " with Documents" : " without Documents"));
        if (c.documents)
            ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        else
            ASSERT_TRUE(QDir(home + "/Documents").removeRecursively());
        const QString stored = QString::fromLatin1(c.stored);
        if (stored != "-")
            setSetting("Savedlg", "Lastdirrecvfile", stored == "home" ? home : path(stored));
        scripted->chooseFiles(QStringList{}); // cancelled
        PickPcSaveFile(state, "", filterText, "HELLO");
        ASSERT_FALSE(scripted->fileRequests.empty());
        const QString folder = scripted->fileRequests.back().folder;
        EXPECT_EQ(QDir(folder), QDir(c.expected)) << folder.toStdString();
        EXPECT_NE(QDir(folder), QDir(QCoreApplication::applicationDirPath()));
    }
    // The desktop's own dialog, asked for a folder that is gone, opens in the home folder.
    platform::FileDialogRequest request;
    request.save = true;
    request.folder = path("gone");
    const std::unique_ptr<QFileDialog> dialog = platform::makeFileDialog(request);
    EXPECT_EQ(QDir(dialog->directory()), QDir(home));
}

TEST_F(Pickers, FileInTheRootFolder) {
    // The only slash is the first character. It still counts as a folder, unlike the bare name
    // above, and the folder is "/" rather than empty.
    scripted->chooseFiles(QStringList{"/a.src"});
    PickPcFile(state, "XXXX", "", filterText);
    EXPECT_TRUE(state.PickDone);
    EXPECT_EQ(state.PickedFolder, "/");
    EXPECT_EQ(state.PickedName, "a.src");
}

TEST(ComDlg, FilterTextAndDefaultExtension) {
    ComDlg d;
    d.setFilter(QStringLiteral("Images (*.XBH)|*.xbh;*.a03,All files (*.*)|*.*"));
    // The filter is kept as one flat list in which text and masks take turns. All three ways of
    // setting it below must end in this form: commas, a list of pairs, or bars throughout.
    EXPECT_EQ(d.filter(), (QStringList{"Images (*.XBH)", "*.xbh;*.a03", "All files (*.*)", "*.*"}));
    d.setFilter(QStringList{"Text|*.txt", "All|*.*"});
    EXPECT_EQ(d.filter(), (QStringList{"Text", "*.txt", "All", "*.*"}));
    d.setFilter(QStringLiteral("Text|*.txt|All|*.*"));
    EXPECT_EQ(d.filter(), (QStringList{"Text", "*.txt", "All", "*.*"})) << "pairs in one part";

    struct Case {
        const char *in;
        const char *out;
    } cases[] = {{".TXT", "txt"}, {"jpeg", "jpe"}, {"a.b.c.d", "abc"}, {"", ""}};
    // Dots go first, then the text is cut to three letters in lower case: "a.b.c.d" becomes "abcd"
    // and then "abc". The order shows in ".TXT", which would end as "tx" if it were cut first.
    for (const Case &c : cases) {
        d.setDefaultExt(QString::fromLatin1(c.in));
        EXPECT_EQ(d.defaultExt(), c.out) << c.in;
    }
}

TEST(ComDlg, OptionFlags) {
    ComDlg d;
    EXPECT_EQ(d.flags(), 4 | 524288 | 2097152);
    // This flag works in reverse: bit 4 is set while the check box is hidden, so showing the box
    // clears it.
    d.setCheckBoxVisible(true);
    EXPECT_EQ(d.flags() & 4, 0);
    d.setCheckBoxVisible(false);
    EXPECT_EQ(d.flags() & 4, 4);
    d.setAllowMultiSelect(true);
    d.setRestoreCurDir(true);
    d.setCheckBoxSelected(true);
    // The value is added to the bits already there. The sum below holds the three starting bits
    // and one for each of the four settings made here.
    d.setExistFlags(4096);
    EXPECT_EQ(d.flags(), 4 | 524288 | 2097152 | 0x200 | 8 | 1 | 4096);
    d.setAllowMultiSelect(false);
    EXPECT_EQ(d.flags() & 0x200, 0);
}

// These tests open dialogs and so need the scripted desktop. The plain ComDlg tests above only set
// and read options.
class ComDlgShow : public ConsoleFixture {};

TEST_F(ComDlgShow, SingleFileResults) {
    ComDlg d;
    d.DialogTitle = "Open";
    d.setFilter(QStringLiteral("Text|*.txt,All|*.*"));
    d.FilterIndex = 2;
    d.InitDir = "/srv/files/";
    d.setDefaultExt("TXT");
    d.setCheckBoxSelected(true);
    // The second argument is the filter the operator leaves selected. The request went out with
    // filter 2, and FilterIndex comes back as 1.
    scripted->chooseFiles(QStringList{"/srv/files/report.v2.txt"}, 1);
    ASSERT_TRUE(d.ShowOpen());
    const platform::FileDialogRequest &r = scripted->fileRequests.back();
    EXPECT_EQ(r.title, "Open");
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.folder, "/srv/files/");
    EXPECT_EQ(r.defaultExtension, "txt");
    EXPECT_EQ(d.flags() & 1, 0) << "the read-only box is never shown ticked";
    EXPECT_EQ(d.FileName, "/srv/files/report.v2.txt");
    EXPECT_EQ(d.FileTitle, "report.v2.txt");
    // Directory has no closing slash, though InitDir was given one; PickedFolder of the pickers
    // keeps it. The extension starts after the last dot, so "v2" stays part of the name.
    EXPECT_EQ(d.Directory, "/srv/files");
    EXPECT_EQ(d.Extension, "txt");
    EXPECT_EQ(d.FileNames, QStringList{"/srv/files/report.v2.txt"});
    EXPECT_EQ(d.FileTitles, QStringList{"report.v2.txt"});
    EXPECT_EQ(d.FilterIndex, 1) << "the operator's filter comes back";

    // At the root the slash can't be dropped, or Directory would be empty. A name without a dot
    // gives an empty extension.
    scripted->chooseFiles(QStringList{"/README"});
    ASSERT_TRUE(d.ShowOpen());
    EXPECT_EQ(d.Directory, "/");
    EXPECT_EQ(d.Extension, "");

    // Here a cancelled dialog wipes the last result, whereas PickPcFile leaves the old name in the
    // state.
    EXPECT_FALSE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "") << "a cancelled dialog leaves no file behind";
    EXPECT_TRUE(d.FileNames.isEmpty());
}

TEST_F(ComDlgShow, MultiSelectResults) {
    ComDlg d;
    d.setAllowMultiSelect(true);
    scripted->chooseFiles({"/srv/in/a.opx", "/srv/in/b.opx", "/srv/in/c.opx"});
    ASSERT_TRUE(d.ShowOpen());
    EXPECT_TRUE(scripted->fileRequests.back().multiSelect);
    // With several files there is no single name to give, so FileName is empty and callers use the
    // two lists, which run in the same order. A single choice in the same kind of dialog fills
    // FileName again.
    EXPECT_EQ(d.FileName, "");
    EXPECT_EQ(d.Directory, "/srv/in");
    EXPECT_EQ(d.FileTitles, (QStringList{"a.opx", "b.opx", "c.opx"}));
    EXPECT_EQ(d.FileNames, (QStringList{"/srv/in/a.opx", "/srv/in/b.opx", "/srv/in/c.opx"}));

    scripted->chooseFiles(QStringList{"/srv/in/one.opx"});
    ASSERT_TRUE(d.ShowOpen());
    EXPECT_EQ(d.FileName, "/srv/in/one.opx") << "one file chosen in a multi-select dialog";
}

TEST_F(ComDlgShow, SaveNeverSelectsSeveralAndAsksBeforeOverwriting) {
    ComDlg d;
    d.setAllowMultiSelect(true);
    d.setDefaultFileName("out.txt");
    // The dialog is cancelled, as nothing was queued. What is checked is the request: saving drops
    // the multi-select option set above and sets the bits 2048 and 2.
    ASSERT_FALSE(d.ShowSave());
    const platform::FileDialogRequest &r = scripted->fileRequests.back();
    EXPECT_TRUE(r.save);
    EXPECT_FALSE(r.multiSelect);
    EXPECT_TRUE(r.confirmOverwrite);
    EXPECT_EQ(r.fileName, "out.txt");
    EXPECT_EQ(d.flags() & (2048 | 2), 2048 | 2);
}

TEST(FileDialogMasks, AnyExtensionIncludesNone) {
    struct Case {
        const char *masks;
        QStringList system;
    } cases[] = {{"*.*", {"*"}},
                 {"PROC_*.*", {"PROC_*"}},
                 {"abc.*", {"abc.*", "abc"}},
                 {"*.src", {"*.src"}},
                 {"*.txt;*.log", {"*.txt", "*.log"}}};
    for (const Case &c : cases)
        EXPECT_EQ(platform::systemMasks(QString::fromLatin1(c.masks)), c.system) << c.masks;
}

// The desktop's own dialog, as the editor opens it on a folder of terminal files.
TEST_F(Pickers, DialogListsFilesWithoutExtensionAndShowsEachFilterOnce) {
    for (const char *name : {"HELLO", "PROC_abc", "notes.txt", "proc_abc.src"}) {
        QFile f(path(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    platform::FileDialogRequest request;
    request.title = "Open File from PC";
    request.folder = dir.path();
    request.filters = {{"Proc files (PROC_*.*)", "PROC_*.*"}, {"Txt files (*.txt)", "*.txt"},
                       {"All files (*.*)", "*.*"}};
    const std::unique_ptr<QFileDialog> dialog = platform::makeFileDialog(request);
    dialog->show();
    auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
    auto *view = dialog->findChild<QListView *>("listView");
    ASSERT_TRUE(types && view);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    EXPECT_EQ(shown, (QStringList{"Proc files (PROC_*.*)", "Txt files (*.txt)", "All files (*.*)"}));

    auto listed = [&](int filter, const QStringList &expected) { return testsupport::namesListed(*dialog, filter, expected); };
    const QStringList all{"HELLO", "PROC_abc", "notes.txt", "proc_abc.src"};
    EXPECT_EQ(listed(2, all), all);
    EXPECT_EQ(listed(0, {"PROC_abc", "proc_abc.src"}), (QStringList{"PROC_abc", "proc_abc.src"}))
        << "letter case does not count";
    EXPECT_EQ(listed(1, {"notes.txt"}), (QStringList{"notes.txt"}));
}

} // namespace
