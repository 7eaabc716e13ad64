// Pictures of every window of the console for the README's gallery, each reached the way an
// operator reaches it (the button, the key, the double click) on the simulated line. Run by
// scripts/screenshot in a virtual X display; each picture is saved as
// $MOXTREL_WINDOW_SHOTS/<name>.png.
#include "consolefixture.h"
#include "pseudoterminal.h"
#include "../simulator/termsimproc.h"

#include "console/firmware/flashform.h"
#include "console/linecalls.h"
#include "console/rigwindow.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QAbstractItemView>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

using testsupport::ConsoleFixture;

namespace {

// Terminal 1 with a few files to list, view and edit, and memory worth dumping.
const char *const kWorld = R"(ports 1 2
direct 1
box A 192.168.1.50
box M 0.0.0.0
box T 8499
box C 57600,8,n,1
box F 2.10
terminal 1
  text 0100 HELLO FROM TERMINAL 1
  mem 0110 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F
  text 0120 Ostrel line simulator
  file A NOTES
  |first line
  |second line
  file A PROC_DEM
  |PROC DEMO
  |  DISPLAY "READY"
  |  WAIT KEY
  |  BEEP
  |END
  file A PRE{today}
  |08:01;00417;IN
  |12:30;00417;OUT
terminal 2
  message BADGE 00822 OUT
terminal 5
terminal 7 intermittent
terminal 12 faulty
)";

class Shots : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        folder = qEnvironmentVariable("MOXTREL_WINDOW_SHOTS");
        ASSERT_FALSE(folder.isEmpty()) << "MOXTREL_WINDOW_SHOTS names the folder for the pictures";
        ASSERT_EQ(ostrelsim_load_world_text(kWorld), 0);
        // The same pictures from one run to the next, as far as the console's clock goes.
        platform::setPcClock(QDateTime(QDate(2027, 1, 4), QTime(9, 30)));
    }
    void TearDown() override {
        platform::setPcClock({});
        ConsoleFixture::TearDown();
    }
    // Starts in the mode given, by default with the channel opened at start-up, the window
    // on the screen.
    void startIn(int mode, bool openChannel = true) {
        setSetting("CommPort", "OptMode", QString::number(mode));
        setSetting("CommPort", "TermNumb", "1");
        ASSERT_TRUE(start(openChannel ? QStringList{QStringLiteral("/DEFCOM")} : QStringList{}));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        forgetStartUp();
    }
    void save(QWidget &window, const char *name) {
        window.activateWindow();
        QTest::qWait(50); // let the window system paint it once
        const QString file = folder + '/' + QLatin1String(name) + QStringLiteral(".png");
        EXPECT_TRUE(window.isVisible()) << name;
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    // Does what opens a modal window and pictures that window, after `before` worked it.
    void shootOpened(const char *name, const std::function<void()> &open, std::function<void(QDialog &)> before = {}) {
        bool seen = false;
        scripted->onModal([&](QDialog &d) {
            seen = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            if (before)
                before(d);
            save(d, name);
            d.reject();
            return d.result();
        });
        open();
        EXPECT_TRUE(seen) << "no window opened for " << name;
    }
    void shootModal(const char *button, const char *name, std::function<void(QDialog &)> before = {}) {
        shootOpened(name, [&] { click(button); }, std::move(before));
    }
    void click(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    template <typename T> static T *in(QDialog &d, const char *name) {
        T *w = d.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Types an address into the IP window's four boxes as an operator does: "." moves on.
    static void typeAddress(QDialog &d, const QString &address) {
        for (int i = 0; i < 4; ++i)
            in<QLineEdit>(d, QStringLiteral("txtSetIP_%1").arg(i).toLatin1().constData())->clear();
        in<QLineEdit>(d, "txtSetIP_0")->setFocus();
        for (QChar c : address)
            QTest::keyClicks(d.focusWidget(), QString(c));
    }
    void listFiles() {
        auto *pattern = find<QLineEdit>("txtPattern");
        pattern->selectAll();
        QTest::keyClicks(pattern, "*");
        click("cmdListFiles");
        ASSERT_GE(find<QListWidget>("lstListFiles")->count(), 3);
    }
    void doubleClickFile(const QString &name) {
        auto *list = find<QListWidget>("lstListFiles");
        const auto items = list->findItems(name, Qt::MatchStartsWith);
        ASSERT_FALSE(items.isEmpty()) << name.toStdString();
        const QPoint at = list->visualItemRect(items.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QWidget *topLevel(const char *objectName) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(objectName) && w->isVisible())
                return w;
        return nullptr;
    }

    QString folder;
};

TEST_F(Shots, MainWindowWithDumpsAndFileList) {
    startIn(3);
    for (const char *command : {"MEM 0100", "MEM 0110", "MEM 0120"})
        typeCommand(QString::fromLatin1(command));
    listFiles();
    save(*form, "main-window");
}

TEST_F(Shots, SettingsWindow) {
    startIn(1, false); // the channel settings of a serial line, before it is opened
    shootModal("cmdSettings", "settings");
}

// The port list open on two USB adapters (pseudo-terminals under stable names in the test's
// device folder, one with maker and product in its sysfs) and an unplugged one.
TEST_F(Shots, SettingsWindowListingDevices) {
    const QString byId = devices.path() + QStringLiteral("/dev/serial/by-id/");
    ASSERT_TRUE(QDir().mkpath(byId));
    testsupport::PseudoTerminal adapters[2];
    const char *names[] = {"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "usb-Prolific_USB-Serial-if00-port0"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(adapters[i].name.isEmpty());
        ASSERT_TRUE(QFile::link(adapters[i].name, byId + QLatin1String(names[i])));
    }
    setSetting("CommPort", "Comm", "23");
    setSetting("CommPort", "Device", byId + QStringLiteral("usb-1a86_USB_Serial-if00-port0"));
    startIn(3, false);
    bool seen = false;
    scripted->onModal([&](QDialog &d) {
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        auto *ports = in<QComboBox>(d, "cmbCOMPORT");
        ports->showPopup();
        QTest::qWait(200);
        QWidget *popup = ports->view()->window();
        const QRect area = d.frameGeometry().united(popup->frameGeometry());
        const QString file = folder + QStringLiteral("/settings-devices.png");
        EXPECT_TRUE(d.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file));
        ports->hidePopup();
        d.reject();
        return d.result();
    });
    click("cmdSettings");
    EXPECT_TRUE(seen);
}

// The editor's question before a PC file replaces unsaved text, as the desktop shows it.
TEST_F(Shots, EditorAsksBeforeAPcFileReplacesUnsavedText) {
    startIn(3);
    listFiles();
    find<QCheckBox>("chkEdit")->setChecked(true);
    bool seen = false;
    scripted->onModal([&](QDialog &d) {
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        auto *text = in<QPlainTextEdit>(d, "EditText");
        text->setFocus();
        QTest::keyClicks(text, "  ; a change not saved yet");
        QTest::keyClick(text, Qt::Key_Return);
        platform::DesktopUi desktop;
        platform::installUi(&desktop);
        QTimer::singleShot(400, &d, [&] {
            if (QWidget *question = QApplication::activeModalWidget(); question && question != &d) {
                const QRect area = d.frameGeometry().united(question->frameGeometry());
                const QString file = folder + QStringLiteral("/editor-question.png");
                EXPECT_TRUE(d.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file));
                QTest::keyClick(question, Qt::Key_Escape);
            }
        });
        QTest::mouseClick(in<QPushButton>(d, "Cmd_1"), Qt::LeftButton);
        platform::installUi(scripted.get());
        d.reject();
        return d.result();
    });
    doubleClickFile(QStringLiteral("PROC_DEM"));
    EXPECT_TRUE(seen);
}

TEST_F(Shots, FileViewerAndEditor) {
    startIn(3);
    listFiles();
    shootOpened("file-viewer", [&] { doubleClickFile(QStringLiteral("NOTES")); });
    find<QCheckBox>("chkEdit")->setChecked(true);
    shootOpened("editor", [&] { doubleClickFile(QStringLiteral("PROC_DEM")); });
}

TEST_F(Shots, PollerPanelAndPollingMonitor) {
    startIn(1, false);
    click("cmdInit");
    click("cmdInitV58");
    save(*form, "poller-panel");
    click("chkMonitor");
    ASSERT_TRUE(find<QCheckBox>("chkMonitor")->isChecked());
    QWidget *monitor = topLevel("MonitorWindow");
    ASSERT_NE(monitor, nullptr) << "no Polling Monitor";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    // The control's timer makes these polls: a sweep of the line, one terminal a tick.
    for (int i = 0; i < 16; ++i)
        QMetaObject::invokeMethod(form->tarnex(), "OnePolling");
    save(*monitor, "polling-monitor");
    save(*form, "main-window-polling");
}

TEST_F(Shots, FirmwarePageWindow) {
    startIn(3);
    // The window the erase opens when an image fills no page: every page to choose from.
    std::string pages = "0000000";
    console::FlashForm flash(pages, form.get());
    flash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flash));
    save(flash, "firmware-pages");
}

TEST_F(Shots, SetUpWindows) {
    startIn(3);
    shootModal("cmdMoreFunctions", "more-functions", [](QDialog &d) {
        for (const char *button : {"cmdGetDate", "cmdGetTime", "cmdGetAllParameters"})
            QTest::mouseClick(in<QPushButton>(d, button), Qt::LeftButton);
    });
    shootModal("cmdDila", "modem", [](QDialog &d) {
        QTest::keyClicks(in<QLineEdit>(d, "txtInitModem"), "ATZ");
        QTest::keyClicks(in<QLineEdit>(d, "txtPhoneNumber"), "5551234");
        QTest::keyClicks(in<QLineEdit>(d, "txtDelay"), "30");
    });
    form.reset();

    // Ethernet: InitCOMM asks for the box's address first.
    startIn(6, false);
    scripted->onModal([](QDialog &d) {
        typeAddress(d, QStringLiteral("192.168.1.50"));
        QTest::mouseClick(in<QPushButton>(d, "cmdSetIP"), Qt::LeftButton);
        d.reject();
        return d.result();
    });
    click("cmdInit");
    shootModal("cmdIPaddress", "ip-address", [](QDialog &d) {
        typeAddress(d, QStringLiteral("192.168.1.50"));
        QTest::mouseClick(in<QPushButton>(d, "cmdGetAllIP"), Qt::LeftButton);
    });
    shootModal("cmdEtherWindow", "ethernet-box", [](QDialog &d) {
        auto *command = in<QLineEdit>(d, "txtEtherCmd");
        command->setFocus();
        QTest::keyClicks(command, "X");
        QTest::keyClick(command, Qt::Key_Return);
    });
}

TEST_F(Shots, VariableViewer) {
    // A folder whose name is the same every run: the folder window shows the whole path.
    const QString symbols = QDir::tempPath() + QStringLiteral("/moxtrel-symbols");
    ASSERT_TRUE(QDir().mkpath(symbols));
    struct Gone {
        QString folder;
        ~Gone() { QDir(folder).removeRecursively(); }
    } gone{symbols};
    QFile hex(symbols + QStringLiteral("/Symb2.HEX"));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write("#600100..GREETINGcs\r\n#600110..COUNTERScs\r\n#600120..BANNERcs\r\n#6001F0..STATUScs\r\n");
    hex.close();
    setSetting("VARPATH", "LastDir", symbols);
    startIn(3);
    auto *command = find<QComboBox>("cmbSend");
    command->setFocus();
    QTest::keyClick(command, Qt::Key_F2);
    ASSERT_TRUE(find<QWidget>("VarPicture")->isVisible());
    save(*form, "variable-viewer");
    shootModal("Command1", "variable-folder");
}

// On a line that takes time: the progress window (with Cancel) during a 20 KB SendFile at 115200 baud,
// then during a script whose rows view that file.
TEST_F(Shots, ProgressWindows) {
    setSetting("CommPort", "Baud", "1152");
    startIn(3);
    QByteArray readings;
    for (int i = 0; readings.size() < 20 * 1024; ++i)
        readings += QByteArray::number(8000 + i) + ";00417;IN;gate " + QByteArray::number(i % 4) + "\r\n";
    QFile pc(path("readings.txt"));
    ASSERT_TRUE(pc.open(QIODevice::WriteOnly));
    pc.write(readings);
    pc.close();
    scripted->chooseFiles({pc.fileName()});
    click("cmdSendFile");
    ostrelsim_set_timing(1);
    auto shootProgress = [this](int ms, const char *name) {
        QTimer::singleShot(ms, form.get(), [this, name] {
            QWidget *window = form->lineCalls().progressWindow();
            ASSERT_NE(window, nullptr) << name;
            save(*window, name);
        });
    };
    shootProgress(900, "progress-window");
    click("cmdSendFile");
    EXPECT_NE(find<QLabel>("lblSendFile")->text(), "-1");
    QFile script(path("daily.opx"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("; the day's readings\nTYPE readings\nTYPE readings\n");
    script.close();
    shootProgress(2500, "script-progress");
    scripted->chooseFiles({script.fileName()});
    auto *command = find<QComboBox>("cmbSend");
    command->setFocus();
    QTest::keyClick(command, Qt::Key_F3);
    ostrelsim_set_timing(0);
}

// The line lost: the far end's device pulled out under an open channel, a command typed.
TEST_F(Shots, LostLine) {
    QFile world(path("world.txt"));
    ASSERT_TRUE(world.open(QIODevice::WriteOnly));
    world.write("terminal 1\n");
    world.close();
    ASSERT_TRUE(QDir().mkpath(path("serial/by-id")));
    const std::string device = path("serial/by-id/usb-Ostrel_Adapter_0042-if00-port0").toStdString();
    simtest::TermSim far({"--instant", "--world", world.fileName().toStdString()});
    ASSERT_TRUE(far.ready());
    std::filesystem::create_symlink(std::filesystem::canonical(far.device()), device);
    setenv("MOXTREL_COM1", device.c_str(), 1);
    startIn(3);
    typeCommand(QStringLiteral("ECHO gate 2 open"));
    far.stop();
    std::filesystem::remove(device);
    typeCommand(QStringLiteral("ECHO gate 2 close"));
    ASSERT_TRUE(find<QLabel>("lblLineState")->isVisible());
    save(*form, "line-lost");
}

} // namespace

namespace {

// A rig run in the window (F4), finished: the cases of a small fleet, one terminal faulty.
TEST_F(Shots, RigWindowAfterARun) {
    startIn(1, false);
    click("cmdInit");
    click("cmdSetTerm");
    QFile rig(path("bench.lua"));
    ASSERT_TRUE(rig.open(QIODevice::WriteOnly));
    rig.write("each_terminal{1, 2, 5, 12, name = 'answers', function()\n"
              "  expect(command('ECHO ping'), '^ping$', 'echo')\n"
              "end}\n"
              "each_terminal{1, 2, 5, 12, name = 'firmware', function()\n"
              "  expect(command('VER'), '^VER %S+', 'firmware version')\n"
              "end}\n");
    rig.close();
    scripted->chooseFiles({rig.fileName()});
    ostrelsim_set_timing(1); // the times of a real line in the table
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F4);
    console::RigWindow *window = form->rigWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->findChild<QTableWidget *>("tblCases")->rowCount(), 8);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    save(*window, "rig-window");
}

} // namespace
