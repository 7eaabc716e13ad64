// Every window of the console as a new user sees it at its fixed size: captions that fit,
// help lines that fit, and a whole memory dump in view in the reply log.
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
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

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
        setSetting("CommPort", "OptMode", QString::number(mode));
        ASSERT_TRUE(start({"/DEFCOM"}));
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

} // namespace
