// Every window of the console as a new user sees it: captions that fit, help lines that fit,
// a whole memory dump in view in the reply log, a whole record in the file list, and a main
// window that grows and is maximised, and starts at the size it was left at.
#include "consolefixture.h"
#include "textfit.h"

#include "editor/formeditor.h"
#include "dialogs/configdialog.h"
#include "setup/etherform.h"
#include "setup/etherwindow.h"
#include "firmware/flashform.h"
#include "setup/modemform.h"
#include "mainwindow/replylog.h"
#include "setup/morefunctions.h"
#include "variables/varpath.h"
#include "dialogs/viewform.h"
#include "widgets/windowparts.h"

#include <QLineEdit>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QCoreApplication>
#include <QGlyphRun>
#include <QPainterPath>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <map>
#include <span>
#include <string_view>

using testsupport::ConsoleFixture;
using testsupport::expectTextsFit;

namespace {

class Windows : public ConsoleFixture {
protected:
    // Every help text of the main window, each in turn in the help line.
    void expectHelpTextsFit() {
        // The main window's own help label, which its controls write into when the mouse enters
        // them.
        auto *help = find<QLabel>("lblHelp");
        int shown = 0;
        for (QWidget *control : form->findChildren<QWidget *>()) {
            // Cleared before each control, so an empty line afterwards means that this control has
            // no help text and is not counted.
            help->clear();
            QEvent enter(QEvent::Enter);
            // sendEvent delivers the event before it returns, so the label can be read on the next
            // line without running the event loop.
            QCoreApplication::sendEvent(control, &enter);
            if (help->text().isEmpty())
                continue;
            ++shown;
            SCOPED_TRACE(control->objectName().toStdString());
            expectTextsFit(form.get());
        }
        // Guards against a loop that passes because no control showed a text: more than fifty must
        // have been checked.
        EXPECT_GT(shown, 50);
    }
};

TEST_F(Windows, MainWindowCaptionsAndHelpTextsFitInEveryMode) {
    // Each round starts a new window in its mode and measures it twice, after the terminal is set
    // and again with the monitor box checked.
    for (int mode : {1, 3, 6}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(startInMode(mode));
        find<QPushButton>("cmdSetTerm")->click(); // shows AutoGetResp or the monitor box
        expectTextsFit(form.get());
        find<QCheckBox>("chkMonitor")->setChecked(true);
        expectTextsFit(form.get());
        // Destroys this mode's window before the next round starts another one in the same
        // fixture.
        form.reset();
    }
    ASSERT_TRUE(start());
    expectHelpTextsFit();
}

TEST_F(Windows, DialogCaptionsFit) {
    ASSERT_TRUE(start());
    console::ChannelSettings settings;
    for (int mode : {1, 3, 8}) {
        // The settings object is shared by the three rounds and only the mode changes, so any
        // difference between the dialogs comes from nDevice.
        settings.nDevice = mode;
        console::ConfigDialog config(settings, false, form->state().remembered, form->state().devices, form.get());
        config.show();
        expectTextsFit(&config);
    }
    // The editor is handed the state, not a text, so the text and file name must be in the state
    // before it is built.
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
    // EtherForm and ModemForm take the main window's help label as an argument, while EtherWindow
    // and MoreFunctions are built without one and have a lblHelp of their own.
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
    // The callback does nothing here, because this test only measures the captions of the window.
    console::VarPath path(state, [] {}, form.get());
    path.show();
    expectTextsFit(&path);
    std::string pages = "0000000";
    console::FlashForm flash(pages, form.get());
    flash.show();
    expectTextsFit(&flash);
}

// The glyphs a text gets in a font, as the toolkit lays it out (a character the font lacks
// is drawn by the fallback font that has it): for each, the drawing font's family, whether
// it has a real glyph there (not the empty one) and its advance.
struct DrawnGlyph {
    QString family;
    // False for the missing glyph and also for a glyph without an outline, so a space counts as
    // not drawn too.
    bool drawn;
    // In pixels, taken from the raw font that draws the glyph, which may be a fallback font.
    qreal advance;
};
std::vector<DrawnGlyph> glyphsOf(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    // The layout has no glyph runs until a line has been created between beginLayout and
    // endLayout. No line width is set, as only the glyphs and their advances are wanted.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<DrawnGlyph> glyphs;
    // A glyph run has a single font, so a character taken from a fallback font comes in a run of
    // its own; that is how the family is known for each glyph.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
        // Index 0 is the font's missing glyph, usually an empty box, so it does not count as
        // drawn. An index that is not 0 but has an empty path would leave nothing to see, and is
        // refused as well.
        for (qsizetype i = 0; i < indexes.size(); ++i)
            glyphs.push_back({raw.familyName(), indexes[i] != 0 && !raw.pathForGlyph(indexes[i]).isEmpty(),
                              advances[i].x()});
    }
    return glyphs;
}

TEST_F(Windows, ControlPicturesAndByte7FAreDrawnReadably) {
    ASSERT_TRUE(startInMode(3));
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    // Ctrl+B enters code 2 and Ctrl+Shift+A code 1, each shown as U+2400 plus the code: U+2402,
    // then U+2401. The box must have the focus first to take the keys.
    QTest::keyClick(box, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(box->currentText(), QString::fromUtf8("\u2402\u2401"));
    for (const DrawnGlyph &g : glyphsOf(box->currentText(), box->lineEdit()->font()))
        EXPECT_TRUE(g.drawn) << "the command box's picture in " << g.family.toStdString();
    // Every control picture the box can show: codes 0 to 31 and 127.
    QString pictures;
    // The loop runs without a gap over 34 code points, so it also takes in U+2420, the picture for
    // a space. Code 127 has its picture at U+2421, not at U+2400 plus its code.
    for (char16_t u = 0x2400; u <= 0x2421; ++u)
        pictures += QChar(u);
    const std::vector<DrawnGlyph> all = glyphsOf(pictures, box->lineEdit()->font());
    // One glyph for each character is needed below, where index i is turned back into the code
    // point 0x2400 + i for the failure message.
    ASSERT_EQ(all.size(), size_t(pictures.size()));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(all[i].drawn) << "U+" << std::hex << (0x2400 + i) << " in " << all[i].family.toStdString();

    // A dump with byte 7F: painted as its picture, one column wide like every other.
    form->AddToList("001> MEM 01D0 48454C4C4F0A0000000000000000007F");
    // paintedText belongs to ReplyLog, not to QListWidget, so the list found by name is cast and
    // checked before use.
    auto *log = qobject_cast<console::ReplyLog *>(find<QListWidget>("lstReply"));
    ASSERT_NE(log, nullptr);
    const QListWidgetItem *line = log->item(log->count() - 1);
    // The item's text and the painted text differ on purpose: the item keeps the character 7F from
    // the dump's last byte, and only the painted form has U+2421 in its place. Both ends are
    // checked below.
    const QString painted = log->paintedText(line);
    ASSERT_TRUE(painted.endsWith(QChar(char16_t(0x2421)))) << painted.toStdString();
    EXPECT_TRUE(line->text().endsWith(QChar(char16_t(0x7F)))) << "the line itself keeps the byte";
    const std::vector<DrawnGlyph> dump = glyphsOf(painted, log->font());
    // With one glyph for each character, the last glyph is the picture of byte 7F, which the next
    // check relies on.
    ASSERT_EQ(dump.size(), size_t(painted.size()));
    EXPECT_TRUE(dump.back().drawn) << dump.back().family.toStdString();
    // Each glyph is compared with the first one of the line, with half a pixel allowed for
    // rounding. A picture from a fallback font with another width would push the characters after
    // it out of their columns.
    for (const DrawnGlyph &g : dump)
        EXPECT_NEAR(g.advance, dump.front().advance, 0.5) << "columns line up: " << g.family.toStdString();
    // The command box and the log use one fixed-pitch font: its pictures are as wide as digits.
    for (const DrawnGlyph &g : glyphsOf(pictures + QStringLiteral("0"), box->lineEdit()->font()))
        EXPECT_NEAR(g.advance, all.front().advance, 0.5) << g.family.toStdString();
}

TEST_F(Windows, AWholeMemoryDumpIsInViewInAReadableFixedFont) {
    // A run with fonts of its own (the DumpFont variants) first makes sure they are in use.
    if (const QByteArray monospace = qgetenv("MOXTREL_TEST_MONOSPACE"); !monospace.isEmpty()) {
        // QFontInfo tells the family really in use, not the one asked for, so a font that was not
        // found and was replaced is noticed here. Without the environment variable this check is
        // skipped and the system's own font is measured.
        ASSERT_EQ(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family().toStdString(),
                  monospace.toStdString())
            << "the system's fixed font is not the one this run is about";
    }
    ASSERT_TRUE(startInMode(3));
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    // The command is typed and sent with Return as a user would do it, so the log holds real
    // traffic before the longest line is added.
    QTest::keyClicks(box, "MEM 0100");
    QTest::keyClick(box, Qt::Key_Return);
    for (int i = 0; i < 12; ++i) // enough lines for the log to scroll up and down
        QTest::keyClick(box, Qt::Key_Down);
    // A dump as the hosted control logs it, the longest there is: prefix, address, 16 bytes, characters.
    form->AddToList("001> MEM 01D0 48454C4C4F0A0000000000000000007F");
    // Lets the list lay out its new lines and update its scroll bars; the ranges and rectangles
    // read below would otherwise be those from before the line was added.
    QCoreApplication::processEvents();

    auto *log = find<QListWidget>("lstReply");
    ASSERT_GE(log->count(), 14);
    const QString longest = log->item(log->count() - 1)->text();
    // The prefix "001> " is 5 characters. "MEM 01D0 " is 9 and 16 bytes are 32 hex digits,
    // together 41. Four more stand before the 16 characters, so the line has 66.
    ASSERT_EQ(longest.size(), 5 + 41 + 4 + 16) << longest.toStdString();
    // The vertical bar takes width from the viewport, so the fit is measured with the bar in view,
    // which is the tighter case.
    EXPECT_TRUE(log->verticalScrollBar()->isVisible());
    // A maximum of 0 means that there is nothing to scroll to.
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling for a dump";
    const QFontMetrics fm(log->font());
    for (int i = 0; i < log->count(); ++i) {
        // The item's left edge plus the width of its text gives where the text ends, which must
        // not lie beyond the viewport. Item rectangles are in viewport coordinates, so the two can
        // be compared directly.
        const QRect place = log->visualItemRect(log->item(i));
        EXPECT_LE(place.left() + fm.horizontalAdvance(log->item(i)->text()), log->viewport()->width())
            << log->item(i)->text().toStdString();
    }
    // Columns line up only when every character shown has one advance, whatever the font
    // calls itself.
    const int advance = fm.horizontalAdvance(QLatin1Char('0'));
    // Goes through the characters that are really in the log, including those the dump produced,
    // and measures each one against the digit 0.
    for (int i = 0; i < log->count(); ++i)
        for (const QChar c : log->item(i)->text())
            EXPECT_EQ(fm.horizontalAdvance(c), advance)
                << "'" << QString(c).toStdString() << "' in " << QFontInfo(log->font()).family().toStdString();
    // These characters need not all occur in the lines above, so the hex digits and the
    // punctuation of a dump are measured on their own.
    for (const char c : std::string_view("0123456789ABCDEFabcdef.>:- "))
        EXPECT_EQ(fm.horizontalAdvance(QLatin1Char(c)), advance) << c;
    // The size in use, in pixels: a line must not be made to fit by shrinking the font below 12.
    EXPECT_GE(QFontInfo(log->font()).pixelSize(), 12);
    // With eliding on, a line that is too long would end in dots instead of being there to scroll
    // to.
    EXPECT_EQ(log->textElideMode(), Qt::ElideNone);

    // A longer reply scrolls sideways and is shown whole.
    form->AddToList(QString(120, QLatin1Char('X')));
    QCoreApplication::processEvents();
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
}

// ---- what the forms say of their controls -------------------------------------------------

struct HelpCase {
    // The object name from the form, by which the control is looked up.
    const char *control;
    // An empty string is not the same as nullptr: it expects the help line to be emptied, as for
    // cmdSaveParms, while nullptr expects the word put there beforehand to remain.
    const char *help; // nullptr: the control has no help text, the line is left as it was
};

// Moves the mouse onto each control the table names and reads the help line: a control
// missing from its form, or a text on another control, fails here.
void expectHelpTexts(QWidget *window, QLabel *helpLine, std::span<const HelpCase> cases) {
    ASSERT_NE(helpLine, nullptr);
    for (const HelpCase &c : cases) {
        SCOPED_TRACE(c.control);
        auto *control = window->findChild<QWidget *>(QString::fromLatin1(c.control));
        // Ends this helper at the first missing control, so the later cases of the table are not
        // tried; the calling test goes on with its next table.
        ASSERT_NE(control, nullptr) << "not in the form of " << window->objectName().toStdString();
        // A known word is put in first, so a control that writes nothing can be told from one that
        // writes an empty text.
        helpLine->setText(QStringLiteral("before"));
        const QPointF centre = QRectF(control->rect()).center();
        // The event carries the centre of the control in its own coordinates and on the screen, as
        // a real mouse entry would.
        QEnterEvent enter(centre, control->mapToGlobal(centre), control->mapToGlobal(centre));
        QCoreApplication::sendEvent(control, &enter);
        EXPECT_EQ(helpLine->text().toStdString(), c.help ? c.help : "before");
    }
}

TEST_F(Windows, EveryFormShowsTheHelpTextsOfItsControls) {
    ASSERT_TRUE(start());
    auto *mainHelp = find<QLabel>("lblHelp");
    // The texts are compared character by character, with leading and double spaces, so a change
    // to a form's help text has to be made in its table too. Control names like optMode_0 carry
    // the index of the option.
    const HelpCase mainCases[] = {
        {"cmdSetTerm", "SETTERMINAL function:   selects a terminal and checks communication."},
        {"lblSetTerm", "SETTERMINAL return value:   0 = OK,  -1 = Fail."},
        {"cmdChgTerminal", "CHGTERMINAL function:   sets target terminal, specifying its address."},
        {"txtSetTerm",
         "VEL58 TERMINAL ADDRESS:   select one from 1 to 254 (type or click arrows to the left)."},
        {"cmdSend", "SENDCOMMAND function:   sends a generic command to a terminal."},
        {"lblSend", "SENDCOMMAND return value:   0 = OK,  -1 = Fail."},
        {"cmdPostCommand", "POSTCOMMAND function:   sends a generic command"},
        {"cmdGetResponse", "GETRESPONSE function:  gets a message from terminal."},
        {"cmdGetMsgEx", "GETMSGEX function:  waits for a message from terminal."},
        {"cmdGetError", "GETERROR function:   retrieves more information about last communication error."},
        {"lblGetError", "GETERROR return value:   >0 = Error number,  0 = No Error,  -1 = Fail."},
        {"lblGetErrorMsg", "ERROR String:  a sintetic description of last error condition."},
        {"lstReply", "REPLY:   here will appear terminal replies to your SendCommand(), GetMsgEx(), "
                     "GetResponse(), PollTerm()."},
        {"lblHelp", "HELP LINE:   moving mouse on controls will display a concise help message."},
        {"cmdInit", "INITCOMM function:   initializes a communication channel with custom parameters (see "
                    "Mode frame aside)."},
        {"lblInit", "INITCOMM return value:   >0 (com port address) = OK,  -1 = Fail."},
        {"cmdExit", "EXITCOMM fuction:   releases and restores a communication channel."},
        {"lblClose", "EXITCOMM return value:   0 = OK,  -1 = Fail."},
        {"cmdSettings", "COM BUTTON:  shows communication settings dialog."},
        {"fraMode", "COMMUNICATION Mode:  select one option  -  click on button to the left to show com "
                    "settings dialog."},
        {"cmdDila", "Open a Window to use Modem function"},
        {"cmdEtherWindow", "Open a Window to use EtherCmd function"},
        {"cmdIPaddress", "Open a Window to set target address and local adapter"},
        {"lblSysDay", "SYSTEM DAY and DATE:   terminal will be load with this value."},
        {"lblSysTime", "SYSTEM TIME:   terminal will be load with this value."},
        {"cmdListFiles", "LISTFILES function:   retrieves a current drive directory."},
        {"lblListFiles", "LISTFILES return value:   0, >0 (number of files) = OK,  -1 = Fail."},
        {"txtPattern", "PATTERN text:   write desired files pattern."},
        {"lstListFiles", "FILES LIST:   show (custom) directory of selected terminal."},
        {"lblChgDrv", "CHGDRV return value:   0 = OK,  -1 = Fail."},
        {"cmdSendFile", "SENDFILE function:   load a file from PC to a terminal."},
        {"lblSendFile", "SENDFILE return value:   0, >0 (number of records) = OK,  -1 = Fail."},
        {"lblSendOrig", "FILE NAME:   name of PC file to send to terminal, click inside to clear."},
        {"txtSendFile", "FILE NAME:   write desired name of file to save on terminal."},
        {"txtRecLen", "RECORD LENGTH:   write desired fixed record length of file to be load."},
        {"chkPacked", "PACKED FILE:   file will be load with 'packed' format."},
        {"cmdRecvFile", "RECVFILE function:   receives file from a terminal and saves it on PC."},
        {"lblRecFile", "RECVFILE return value:   0, >0 (number of records) = OK,  -1 = Fail."},
        {"lblRecFileDorv", "FILE NAME:   name of terminal file to receive, click inside to clear."},
        {"lblRecFilePC", "FILE NAME:   name of file to save on PC, click inside to clear."},
        {"cmdDeleFile", "DELEFILE function:   deletes a single file."},
        {"lblDeleFile", "DELEFILE return value:   0 = OK,  -1 = Fail."},
        {"lblDeleName", "FILE NAME:   name of terminal file to delete, click inside to clear."},
        {"cmdSetRecKey",
         " SETKEYREC: Use the textbox for the Send/PostCommand string as SetKeyRec() parameter."},
        {"cmdSetRecKeySTR",
         " SETKEYRECSTR: Use the textbox for the Send/PostCommand string as SetKeyRecStr() parameter."},
        {"optMode_0", "VEL58Old Mode:  VEL58 protocol with old TQTRA interface."},
        {"optMode_1", "VEL58New Mode:  VEL58 protocol with new QTRA/2 interface."},
        {"optMode_2", "RS232 protocol with QTRA/XI (VEL58 poller) interface."},
        {"optMode_3", "DORV Mode:  standard RS232 communication protocol."},
        {"optMode_4", "INDIRECT Mode: Master or Slave terminal."},
        {"optMode_5", "VEL58Ext Mode:  VEL58 protocol with extended QTRA/3 interface."},
        {"optMode_6", "LANVEX Mode: RS232 or VEL58 Dorv(s) connected to Lanvex."},
        {"optMode_8", nullptr},
        {"cmdLoadPrg", " Load an hex or xbh file to Ramcard or Flash memory. "},
        {"lblLoadPrg",
         " LoadPrg function returned value: -1 if failed or return the number of record loaded. "},
        {"lblPrgOrig", " Any file in .A03 or .XBH format"},
    };
    // This table runs first, while the main window is the only one built.
    expectHelpTexts(form.get(), mainHelp, mainCases);

    console::ConsoleState &state = form->state();
    const HelpCase moreCases[] = {
        {"cmdGetDate", "GETDATE function:   retrieves current date of terminal."},
        {"cmdSetDate", "SETDATE function:  sets current date of terminal."},
        {"cmdGetTime", "GETTIME function:   retrieves current time of terminal."},
        {"cmdSetTime", "SETTIME function: sets current time of terminal."},
        {"cmdGetParam", "GETPARAMETER function:   retrieves a configuration parameter value."},
        {"cmdSetParam", "SETPARAMETER function:   sets a configuration parameter value."},
        {"cmdSet232TimeOut", "SET232TIMEOUT function: set timeout for RS232 communications"},
        {"cmdWinSockTimeOut", "WINSOCKTIMEOUT function: set socket timeout for EtherNet Comm."},
        {"lblDorvDate", "GETTIME return value:   0 = OK,  -1 = Fail."},
        {"cmdSaveParms", ""},
        {"lblDorvDay", ""},
    };
    // The window is never shown here; the enter events are sent straight to its controls, so it
    // need not be visible.
    console::MoreFunctions more(state, form.get());
    // This window has its own label, also named lblHelp, so it is looked up inside the window and
    // not through the fixture.
    expectHelpTexts(&more, more.findChild<QLabel *>("lblHelp"), moreCases);

    const HelpCase etherCases[] = {
        {"cmdEtherCmd", " Sends a configuration command to Lanvex"},
        {"txtEtherCmd", " Configuration command to be sent to Lanvex"},
        {"lblEtherCmdRet", "LvxCommand return value: 0=OK, -1=Fail"},
        {"txtCommandResult", " Reply from Lanvex"},
        {"cmdLvxReset", " Sends a reset command to Lanvex without waiting for reply"},
        {"lblLvxReset", " LvxReset retur value: 0=OK, -1=Fail"},
        {"lblLocalIP", " LocalIP function "},
        {"lblHelp", " Help string."},
    };
    console::EtherWindow ether(state, form.get());
    // Here lblHelp is a case as well as the line being read: entering the label replaces its own
    // text.
    expectHelpTexts(&ether, ether.findChild<QLabel *>("lblHelp"), etherCases);

    // These two write into the main window's help line.
    const HelpCase ipCases[] = {
        {"cmdSetIP", "SETIPADDRESS function:   stores IP address and connects to Lanvex."},
        {"lblSetIP", "SETIPADDRESS return value:   0 = OK,  -1 = Fail."},
        {"txtSetIP_0", "IP ADDRESS:   write here the Lanvex IP Address."},
        {"txtSetIP_1", "IP ADDRESS:   write here the Lanvex IP Address."},
        {"txtSetIP_2", "IP ADDRESS:   write here the Lanvex IP Address."},
        {"txtSetIP_3", "IP ADDRESS:   write here the Lanvex IP Address."},
        {"cmdGetAllIP", "GetAllIPAddress function: enumerate all IP addresses."},
        {"cmdChgAdapter", "ChangeAdapter function: bind local address to target IP"},
        {"lblChgAdaper", "ChangeAdapter return value: 0 = OK, -1 = Fail."},
    };
    console::EtherForm ip(state, find<QLineEdit>("txtEPortRemote"), mainHelp, form.get());
    // The controls are looked up in this window but the text is read from the main window's label,
    // the same one that was given to the constructor.
    expectHelpTexts(&ip, mainHelp, ipCases);
    const HelpCase modemCases[] = {
        {"cmdDialNumber", "DIALNUMBER function:   dials a phone number by modem."},
        {"lblDialNumber", "DIALNUMBER return value:   0 = OK,  -1 = Fail."},
        {"cmdHangUp", "HANGUP function:   hangs-up the modem."},
        {"lblHangUp", "HANGUP return value:   0 = OK,  -1 = Fail."},
        {"txtInitModem", "INITIALIZE MODEM:   write desired modem initialization commands."},
        {"txtPhoneNumber", "PHONE NUMBER:   custom phone number to call."},
        {"txtDelay", "DELAY:   write desired connection timeout."},
    };
    console::ModemForm modem(mainHelp, form.get());
    expectHelpTexts(&modem, mainHelp, modemCases);
}

TEST(FormFollows, TheFormsWordsSayWhereAControlGoesAsTheWindowGrows) {
    QWidget window;
    // Position 10, 20 and size 30 by 40. Together with the growth of 100 by 50, each number of an
    // expected rectangle shows which word changed it.
    const QRect laidOut(10, 20, 30, 40);
    const QSize extra(100, 50);
    const struct {
        // The value of the follow property; with nullptr the property is not set at all.
        const char *words;
        QRect expected;
        // Whether the words make the control follow in any way; false only for the control without
        // words.
        bool follows;
    } cases[] = {
        {nullptr, laidOut, false},
        {"right", {110, 20, 30, 40}, true},
        {"down", {10, 70, 30, 40}, true},
        {"right down", {110, 70, 30, 40}, true},
        {"wider", {10, 20, 130, 40}, true},
        {"wider taller", {10, 20, 130, 90}, true},
        {"right taller", {110, 20, 30, 90}, true},
        {"  down   wider ", {10, 70, 130, 40}, true},
    };
    for (const auto &c : cases) {
        // Each row in figures: "right" adds 100 to x (10 to 110), "down" adds 50 to y (20 to 70),
        // "wider" adds 100 to the width (30 to 130) and "taller" adds 50 to the height (40 to 90).
        // Words combine freely, and extra spaces between them do not matter.
        SCOPED_TRACE(c.words ? c.words : "no words");
        QWidget control(&window);
        if (c.words)
            control.setProperty(console::kFollowsProperty, QString::fromLatin1(c.words));
        QStringList unknown;
        const console::Follow follow = console::followOf(&control, &unknown);
        EXPECT_TRUE(unknown.isEmpty()) << unknown.join(' ').toStdString();
        EXPECT_EQ(follow.any(), c.follows);
        // followGrowth only works out a rectangle from the laid-out one and the extra size; the
        // control itself is not moved.
        EXPECT_EQ(console::followGrowth(laidOut, follow, extra), c.expected);
    }

    // A misspelt word is told, with the control's name; the words beside it still count.
    QWidget control(&window);
    control.setObjectName(QStringLiteral("lstReply"));
    control.setProperty(console::kFollowsProperty, QStringLiteral("rigth down"));
    QStringList unknown;
    const console::Follow follow = console::followOf(&control, &unknown);
    // An entry is the object name, a colon and the word as it was written, so the form's mistake
    // can be found from the message.
    EXPECT_EQ(unknown, QStringList{QStringLiteral("lstReply:rigth")});
    // Only "down" is left to act: y goes from 20 to 70 while x stays at 10.
    EXPECT_EQ(console::followGrowth(laidOut, follow, extra), QRect(10, 70, 30, 40));
}

TEST_F(Windows, TheMainFormsFollowWordsAreAllKnown) {
    ASSERT_TRUE(start());
    QStringList unknown;
    int following = 0;
    // One list is passed to every call and gathers the unknown words of the whole form, while the
    // sum counts the controls that follow in some way.
    for (QWidget *w : form->findChildren<QWidget *>())
        following += console::followOf(w, &unknown).any() ? 1 : 0;
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(' ').toStdString();
    // The reply log, variable panel, file list, command box and the rows beside and under them.
    EXPECT_GE(following, 30);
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
    // The size and the places are taken before any resize; everything below is measured against
    // them.
    const QSize laidOut = form->size();
    const std::map<QString, QRect> before = placesOf(form.get());
    // The only controls that may change their size; all other named ones may move but not stretch.
    const QStringList growing = {"lstReply", "VarPicture", "ListVar", "txtPath", "cmbSend", "lstListFiles", "lblHelp"};

    // Both rounds use the same window, so each one must put it back to the laid-out size at its
    // end, or the next would start from a wrong base.
    for (const bool maximise : {false, true}) {
        SCOPED_TRACE(maximise ? "maximised" : "made larger");
        if (maximise)
            form->showMaximized();
        else
            form->resize(780, 560);
        QCoreApplication::processEvents();
        // Measured from the window as it really became, since the maximised size depends on the
        // screen.
        const QSize extra = form->size() - laidOut;
        // Makes sure that there is real growth to check. From a laid-out size of 648 by 465, a
        // window of 780 by 560 gives 132 and 95.
        ASSERT_GT(extra.width(), 100);
        ASSERT_GT(extra.height(), 80);
        const std::map<QString, QRect> after = placesOf(form.get());

        // The log keeps its top left corner and takes the whole growth in both directions; the
        // command box below takes only the width.
        EXPECT_EQ(after.at("lstReply"), before.at("lstReply").adjusted(0, 0, extra.width(), extra.height()));
        EXPECT_EQ(after.at("cmbSend"), before.at("cmbSend").adjusted(0, 0, extra.width(), 0));
        // The file list moves right by the extra width and only grows downwards, so it stays
        // beside the wider log.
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
                // Comparing the pointers takes each pair once and leaves out a control paired with
                // itself. Pairs that already overlap at the laid-out size are skipped, as they are
                // not meant to be clear of each other.
                if (a >= b || b->objectName().isEmpty() || before.at(a->objectName()).intersects(before.at(b->objectName())))
                    continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " runs into " << b->objectName().toStdString();
            }
        }
        expectTextsFit(form.get());
        // The maximised state has to end before the resize, so that the laid-out size applies to a
        // normal window.
        form->showNormal();
        form->resize(laidOut);
        QCoreApplication::processEvents();
        // Compares all named controls at once, so a rounding error or growth added up over several
        // resizes would show here.
        EXPECT_EQ(placesOf(form.get()), before) << "back at the laid-out size, back in place";
    }
}

TEST_F(Windows, TheWindowStartsAtTheSizeItWasLeftAt) {
    ASSERT_TRUE(start());
    form->resize(700, 500);
    // Destroying the window is what stores its size, so the settings are read only after this
    // line.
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
    // While maximised, the stored size remains that of the normal window, 700 and not the width of
    // the screen.
    EXPECT_EQ(setting("MainForm", "Width"), "700") << "the size it goes back to";
    ASSERT_TRUE(start());
    EXPECT_TRUE(form->isMaximized());
    form.reset();

    // Sizes below the laid-out one are no size of this window; one above the screen's is cut.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    const struct {
        const char *width, *height;
        // Width and height are judged apart: with "16385" and "500" the width falls back to 648
        // while the height of 500 is kept. "16000" is still accepted and cut to the screen, but
        // "16385" is refused like "junk", "-5" or a size that is too small.
        QSize expected;
    } cases[] = {{"100", "100", {648, 465}}, {"junk", "-5", {648, 465}}, {"16000", "16000", room}, {"16385", "500", {648, 500}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        // Written while no window is open, because a window stores its own size when it is
        // destroyed and would overwrite these values.
        setSetting("MainForm", "Width", c.width);
        setSetting("MainForm", "Height", c.height);
        setSetting("MainForm", "Maximized", "0");
        ASSERT_TRUE(start());
        EXPECT_EQ(form->size(), c.expected);
        form.reset();
    }
}

TEST_F(Windows, TheFileListShowsEachWholeRecord) {
    // Builds a terminal with nine files, FILE0 to FILE8, of 1, 41, 81 and so on up to 321 lines of
    // 20 characters, so that the sizes listed have different numbers of digits.
    std::string world = "terminal 1\n";
    for (int i = 0; i < 9; ++i) {
        world += "file A FILE" + std::to_string(i) + "\n";
        for (int line = 0; line < 1 + i * 40; ++line)
            world += "|0123456789ABCDEFGHIJ\n";
    }
    // The simulated terminal must have its files before the console starts and asks for them; 0
    // means that the text was accepted.
    ASSERT_EQ(ostrelsim_load_world_text(world.c_str()), 0);
    ASSERT_TRUE(startInMode(3));
    find<QPushButton>("cmdListFiles")->click();
    QCoreApplication::processEvents();
    auto *files = find<QListWidget>("lstListFiles");
    // Fewer records would leave the list without a scroll bar and the loop below with too little
    // to check, so the test stops here.
    ASSERT_GE(files->count(), 9);
    // The bar narrows the viewport, so a record that fits beside it also fits without it.
    ASSERT_TRUE(files->verticalScrollBar()->isVisible()) << "the narrowest the list gets";
    EXPECT_EQ(files->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics fm(files->font());
    for (int i = 0; i < files->count(); ++i) {
        const QString record = files->item(i)->text();
        SCOPED_TRACE(record.toStdString());
        // Each record has the same 15 characters whatever the size of its file, and it ends in a
        // digit of that size, so a record cut short at the right would be noticed.
        EXPECT_EQ(record.size(), 15);
        EXPECT_TRUE(record.back().isDigit()) << "the size's last digit is shown";
        // The text may be complete and still run out of view, so its right edge is measured
        // against the viewport as well.
        EXPECT_LE(files->visualItemRect(files->item(i)).left() + fm.horizontalAdvance(record),
                  files->viewport()->width());
    }
}

} // namespace
