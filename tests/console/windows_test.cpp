// Every window of the console as a new user sees it: captions that fit, help lines that fit,
// a whole memory dump in view in the reply log, a whole record in the file list, and a main
// window that grows and is maximised, and starts at the size it was left at.
#include "consolefixture.h"
#include "textfit.h"

#include "console/automation/formeditor.h"
#include "console/configdialog.h"
#include "console/etherform.h"
#include "console/etherwindow.h"
#include "console/firmware/flashform.h"
#include "console/modemform.h"
#include "console/morefunctions.h"
#include "console/varpath.h"
#include "console/viewform.h"

#include <QLineEdit>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <string_view>

using testsupport::ConsoleFixture;
using testsupport::expectTextsFit;

namespace {

class Windows : public ConsoleFixture {
protected:
    // Every help text of the main window, each in turn in the help line.
    void expectHelpTextsFit() {
        auto *help = find<QLabel>("lblHelp");
        int shown = 0;
        for (QWidget *control : form->findChildren<QWidget *>()) {
            help->clear();
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(control, &enter);
            if (help->text().isEmpty())
                continue;
            ++shown;
            SCOPED_TRACE(control->objectName().toStdString());
            expectTextsFit(form.get());
        }
        EXPECT_GT(shown, 50);
    }
};

TEST_F(Windows, MainWindowCaptionsAndHelpTextsFitInEveryMode) {
    for (int mode : {1, 3, 6}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(startInMode(mode));
        find<QPushButton>("cmdSetTerm")->click(); // shows AutoGetResp or the monitor box
        expectTextsFit(form.get());
        find<QCheckBox>("chkMonitor")->setChecked(true);
        expectTextsFit(form.get());
        form.reset();
    }
    ASSERT_TRUE(start());
    expectHelpTextsFit();
}

TEST_F(Windows, DialogCaptionsFit) {
    ASSERT_TRUE(start());
    console::ChannelSettings settings;
    for (int mode : {1, 3, 8}) {
        settings.nDevice = mode;
        console::ConfigDialog config(settings, false, form.get());
        config.show();
        expectTextsFit(&config);
    }
    form->state().EditorText = "PROC X\r\n";
    form->state().EditorFileName = "PROC_X";
    console::FormEditor editor(form->state(), form.get());
    editor.show();
    expectTextsFit(&editor);
    console::ViewForm viewer("HELLO", "HELLO WORLD\r\n", true, form.get());
    viewer.show();
    expectTextsFit(&viewer);
}

TEST_F(Windows, SettingsWindowsCaptionsFit) {
    ASSERT_TRUE(start());
    console::ConsoleState &state = form->state();
    auto *help = find<QLabel>("lblHelp");
    console::EtherForm ip(state, find<QLineEdit>("txtEPortRemote"), help, form.get());
    ip.show();
    expectTextsFit(&ip);
    console::EtherWindow ether(state, form.get());
    ether.show();
    expectTextsFit(&ether);
    console::ModemForm modem(help, form.get());
    modem.show();
    expectTextsFit(&modem);
    console::MoreFunctions more(state, form.get());
    more.show();
    expectTextsFit(&more);
    console::VarPath path(state, [] {}, form.get());
    path.show();
    expectTextsFit(&path);
    std::string pages = "0000000";
    console::FlashForm flash(pages, form.get());
    flash.show();
    expectTextsFit(&flash);
}

TEST_F(Windows, AWholeMemoryDumpIsInViewInAReadableFixedFont) {
    // A run with fonts of its own (the DumpFont variants) first makes sure they are in use.
    if (const QByteArray monospace = qgetenv("MOXTREL_TEST_MONOSPACE"); !monospace.isEmpty()) {
        ASSERT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(),
                  monospace.toStdString())
            << "the system's fixed font is not the one this run is about";
    }
    ASSERT_TRUE(startInMode(3));
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    QTest::keyClicks(box, "MEM 0100");
    QTest::keyClick(box, Qt::Key_Return);
    for (int i = 0; i < 12; ++i) // enough lines for the log to scroll up and down
        QTest::keyClick(box, Qt::Key_Down);
    // A dump as the hosted control logs it, the longest there is: prefix, address, 16 bytes, characters.
    form->AddToList("001> MEM 01D0 48454C4C4F0A0000000000000000007F");
    QCoreApplication::processEvents();

    auto *log = find<QListWidget>("lstReply");
    ASSERT_GE(log->count(), 14);
    const QString longest = log->item(log->count() - 1)->text();
    ASSERT_EQ(longest.size(), 5 + 41 + 4 + 16) << longest.toStdString();
    EXPECT_TRUE(log->verticalScrollBar()->isVisible());
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling for a dump";
    const QFontMetrics fm(log->font());
    for (int i = 0; i < log->count(); ++i) {
        const QRect place = log->visualItemRect(log->item(i));
        EXPECT_LE(place.left() + fm.horizontalAdvance(log->item(i)->text()), log->viewport()->width())
            << log->item(i)->text().toStdString();
    }
    // Columns line up only when every character shown has one advance, whatever the font
    // calls itself.
    const int advance = fm.horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < log->count(); ++i)
        for (const QChar c : log->item(i)->text())
            EXPECT_EQ(fm.horizontalAdvance(c), advance)
                << "'" << QString(c).toStdString() << "' in " << QFontInfo(log->font()).family().toStdString();
    for (const char c : std::string_view("0123456789ABCDEFabcdef.>:- "))
        EXPECT_EQ(fm.horizontalAdvance(QLatin1Char(c)), advance) << c;
    EXPECT_GE(QFontInfo(log->font()).pixelSize(), 12);
    EXPECT_EQ(log->textElideMode(), Qt::ElideNone);

    // A longer reply scrolls sideways and is shown whole.
    form->AddToList(QString(120, QLatin1Char('X')));
    QCoreApplication::processEvents();
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
}

// ---- a main window that grows -------------------------------------------------------------

// Where each named control of the window stands, in its parent.
std::map<QString, QRect> placesOf(QWidget *window) {
    std::map<QString, QRect> places;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            places[w->objectName()] = w->geometry();
    return places;
}

TEST_F(Windows, TheReplyLogFileListAndCommandBoxTakeTheRoomOfALargerWindow) {
    ASSERT_TRUE(startInMode(3));
    const QSize laidOut = form->size();
    const std::map<QString, QRect> before = placesOf(form.get());
    const QStringList growing = {"lstReply", "VarPicture", "ListVar", "txtPath", "cmbSend", "lstListFiles", "lblHelp"};

    for (const bool maximise : {false, true}) {
        SCOPED_TRACE(maximise ? "maximised" : "made larger");
        if (maximise)
            form->showMaximized();
        else
            form->resize(780, 560);
        QCoreApplication::processEvents();
        const QSize extra = form->size() - laidOut;
        ASSERT_GT(extra.width(), 100);
        ASSERT_GT(extra.height(), 80);
        const std::map<QString, QRect> after = placesOf(form.get());

        EXPECT_EQ(after.at("lstReply"), before.at("lstReply").adjusted(0, 0, extra.width(), extra.height()));
        EXPECT_EQ(after.at("cmbSend"), before.at("cmbSend").adjusted(0, 0, extra.width(), 0));
        EXPECT_EQ(after.at("lstListFiles"),
                  before.at("lstListFiles").translated(extra.width(), 0).adjusted(0, 0, 0, extra.height()));
        for (const auto &[name, place] : after) {
            if (!growing.contains(name)) {
                EXPECT_EQ(place.size(), before.at(name).size()) << name.toStdString() << " keeps its size";
            }
        }
        // Controls side by side at the laid-out size stay clear of each other, and in the window.
        const QList<QWidget *> controls = form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *a : controls) {
            if (a->objectName().isEmpty())
                continue;
            EXPECT_TRUE(form->rect().contains(a->geometry())) << a->objectName().toStdString();
            for (QWidget *b : controls) {
                if (a >= b || b->objectName().isEmpty() || before.at(a->objectName()).intersects(before.at(b->objectName())))
                    continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " runs into " << b->objectName().toStdString();
            }
        }
        expectTextsFit(form.get());
        form->showNormal();
        form->resize(laidOut);
        QCoreApplication::processEvents();
        EXPECT_EQ(placesOf(form.get()), before) << "back at the laid-out size, back in place";
    }
}

TEST_F(Windows, TheWindowStartsAtTheSizeItWasLeftAt) {
    ASSERT_TRUE(start());
    form->resize(700, 500);
    form.reset();
    EXPECT_EQ(setting("MainForm", "Width"), "700");
    EXPECT_EQ(setting("MainForm", "Height"), "500");
    EXPECT_EQ(setting("MainForm", "Maximized"), "0");
    ASSERT_TRUE(start());
    EXPECT_EQ(form->size(), QSize(700, 500));
    EXPECT_FALSE(form->isMaximized());

    form->showMaximized();
    QCoreApplication::processEvents();
    form.reset();
    EXPECT_EQ(setting("MainForm", "Maximized"), "1");
    EXPECT_EQ(setting("MainForm", "Width"), "700") << "the size it goes back to";
    ASSERT_TRUE(start());
    EXPECT_TRUE(form->isMaximized());
    form.reset();

    // Sizes below the laid-out one are no size of this window; one above the screen's is cut.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    const struct {
        const char *width, *height;
        QSize expected;
    } cases[] = {{"100", "100", {648, 465}}, {"junk", "-5", {648, 465}}, {"16000", "16000", room}, {"16385", "500", {648, 500}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        setSetting("MainForm", "Width", c.width);
        setSetting("MainForm", "Height", c.height);
        setSetting("MainForm", "Maximized", "0");
        ASSERT_TRUE(start());
        EXPECT_EQ(form->size(), c.expected);
        form.reset();
    }
}

TEST_F(Windows, TheFileListShowsEachWholeRecord) {
    std::string world = "terminal 1\n";
    for (int i = 0; i < 9; ++i) {
        world += "file A FILE" + std::to_string(i) + "\n";
        for (int line = 0; line < 1 + i * 40; ++line)
            world += "|0123456789ABCDEFGHIJ\n";
    }
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ASSERT_TRUE(startInMode(3));
    find<QPushButton>("cmdListFiles")->click();
    QCoreApplication::processEvents();
    auto *files = find<QListWidget>("lstListFiles");
    ASSERT_GE(files->count(), 9);
    ASSERT_TRUE(files->verticalScrollBar()->isVisible()) << "the narrowest the list gets";
    EXPECT_EQ(files->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics fm(files->font());
    for (int i = 0; i < files->count(); ++i) {
        const QString record = files->item(i)->text();
        SCOPED_TRACE(record.toStdString());
        EXPECT_EQ(record.size(), 15);
        EXPECT_TRUE(record.back().isDigit()) << "the size's last digit is shown";
        EXPECT_LE(files->visualItemRect(files->item(i)).left() + fm.horizontalAdvance(record),
                  files->viewport()->width());
    }
}

} // namespace
