// Channel set-up as the operator sees it: InitCOMM's arguments per mode and the serial
// settings dialog.
#include "consolefixture.h"
#include "envguard.h"

#include "console/configdialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

using testsupport::ConsoleFixture;

namespace {

// Adds lookups by object name inside a dialog that a scripted modal handler receives. Tests reach
// the main form through find() and use these two helpers only within onModal handlers.
class Channel : public ConsoleFixture {
protected:
    // Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns a pointer.
    QRadioButton *option(QDialog &dialog, const char *name) {
        auto *b = dialog.findChild<QRadioButton *>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // A failed ASSERT leaves only this helper, not the handler that called it: the failure is
    // recorded, the click is skipped and the handler runs on.
    void press(QDialog &dialog, const char *name) {
        auto *b = dialog.findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
};

TEST_F(Channel, InitCommArgumentsPerMode) {
    struct Case {
        int mode;
        int port;
        int baud; // hundreds, as stored
        // Character code of the parity letter: 69 is E, 78 is N, 79 is O.
        int parity;
        int bits;
        // Text typed into txtEPort before the open; an empty string leaves the field as start()
        // filled it. "21.33" reaches the library as 0x2133, which is 8499, while "2133" without
        // the dot is taken as decimal.
        const char *ethernetPort;
        // Expected log line: port, mode, baud, then a code for parity and data bits. The rows fix
        // the code as 0 for N8, 1 for O7, 2 for E7, 3 for O8 and 4 for E8, seen in modes 2, 3 and
        // 4. Modes 0 and 5 pass 0 although their rows store E7 and O7. Mode 6 passes 0 as baud
        // whatever is stored.
        const char *call;
        // InitCOMM's return value in upper-case hexadecimal, so 1016 reads 3F8 and 2133 reads 855.
        // A failure stays "-1" and is not turned into hex.
        const char *label;
    } cases[] = {
        {0, 1, 384, 69, 7, "", "InitCOMM(1, 0, 38400, 0) = 1016", "3F8"},
        {1, 2, 576, 78, 8, "", "InitCOMM(2, 1, 57600, 0) = 760", "2F8"},
        {5, 1, 192, 79, 7, "", "InitCOMM(1, 5, 19200, 0) = 1016", "3F8"},
        {2, 1, 96, 79, 7, "", "InitCOMM(1, 2, 9600, 1) = 1016", "3F8"},
        {3, 2, 192, 69, 7, "", "InitCOMM(2, 3, 19200, 2) = 760", "2F8"},
        {3, 3, 96, 79, 8, "", "InitCOMM(3, 3, 9600, 3) = 1000", "3E8"},
        {4, 1, 384, 69, 8, "", "InitCOMM(1, 4, 38400, 4) = 1016", "3F8"},
        {8, 1, 192, 78, 8, "", "InitCOMM(1, 8, 19200, 0) = 1016", "3F8"},
        {3, 9, 96, 78, 8, "", "InitCOMM(9, 3, 9600, 0) = -1", "-1"},
        {6, 1, 576, 78, 8, "21.33", "InitCOMM(8499, 6, 0, 0) = 8499", "2133"},
        {6, 1, 576, 78, 8, "2133", "InitCOMM(2133, 6, 0, 0) = 2133", "855"},
    };
    for (const Case &c : cases) {
        // All settings have to be stored before start(), which is when the form takes them over.
        setSetting("CommPort", "OptMode", QString::number(c.mode));
        setSetting("CommPort", "Comm", QString::number(c.port));
        setSetting("CommPort", "Baud", QString::number(c.baud));
        setSetting("CommPort", "Parity", QString::number(c.parity));
        setSetting("CommPort", "Bit", QString::number(c.bits));
        ASSERT_TRUE(start());
        if (*c.ethernetPort)
            find<QLineEdit>("txtEPort")->setText(QString::fromLatin1(c.ethernetPort));
        // Whatever start() logged or opened is dropped here, so the exact comparisons below cover
        // the press of cmdInit alone.
        clearLog();
        scripted->modals.clear();
        find<QPushButton>("cmdInit")->click();
        const bool ipWindow = c.mode == 6 && QByteArray(c.label) != "-1";
        // In the Ethernet mode the IP window opens after a successful InitCOMM and asks the
        // library for the local address; a failure asks GetError why.
        const bool failed = QByteArray(c.label) == "-1";
        // Compares the whole log, so an extra library call fails the row as surely as a missing
        // one.
        EXPECT_EQ(callLog(), std::string(c.call) + "\n" + (ipWindow ? "GetLocalIPAddress() = 0\n" : "") +
                                 (failed ? "GetError() = 4\n" : ""))
            << "mode " << c.mode;
        EXPECT_EQ(scripted->modals.size(), ipWindow ? 1u : 0u) << "mode " << c.mode;
        EXPECT_EQ(find<QLabel>("lblInit")->text(), c.label) << "mode " << c.mode;
        const bool opened = QByteArray(c.label) != "-1";
        // An open channel locks the mode choice. After the failing row, port 9 in mode 3, both the
        // mode frame and the settings button must stay usable for another try.
        EXPECT_EQ(find<QWidget>("fraMode")->isEnabled(), !opened) << "mode " << c.mode;
        EXPECT_EQ(find<QPushButton>("cmdSettings")->isEnabled(), !opened && c.mode != 6) << "mode " << c.mode;
        // Drops the form so that the next row's start() begins with that row's settings.
        form.reset();
    }
}

TEST_F(Channel, ClickingTheSelectedOptionKeepsItSelected) {
    ASSERT_TRUE(startInMode(3));
    // The mode frame is locked while a channel is open, and a disabled radio button ignores the
    // mouse, so the channel is closed first.
    find<QPushButton>("cmdExit")->click();
    ASSERT_TRUE(find<QWidget>("fraMode")->isEnabled());
    auto *mode = find<QRadioButton>("optMode_3");
    ASSERT_TRUE(mode->isChecked());
    scripted->modals.clear();
    QTest::mouseClick(mode, Qt::LeftButton);
    EXPECT_TRUE(mode->isChecked());
    EXPECT_EQ(form->selectedMode(), 3);
    EXPECT_TRUE(scripted->modals.empty()) << "no mode change, no settings dialog";

    // Another mode: one selected at a time.
    QTest::mouseClick(find<QRadioButton>("optMode_4"), Qt::LeftButton);
    EXPECT_EQ(form->selectedMode(), 4);
    EXPECT_FALSE(mode->isChecked());

    auto *drive = find<QRadioButton>("optDrive_1");
    // The first click selects the drive and the second hits an option that is already selected,
    // which must not clear it.
    QTest::mouseClick(drive, Qt::LeftButton);
    QTest::mouseClick(drive, Qt::LeftButton);
    EXPECT_TRUE(drive->isChecked());
    EXPECT_FALSE(find<QRadioButton>("optDrive_0")->isChecked());
}

TEST_F(Channel, ModeClicksSetWhatTheModeNeedsAndInitCommUsesIt) {
    const struct {
        int mode;
        bool poller;     // the monitor box and the poller panel offered
        bool serial;     // the settings dialog opens, the settings button stays usable
        // Only the beginning of the log is compared. Mode 2 leaves baud and parity open because it
        // does not offer 57600, the speed the other serial rows expect.
        const char *call; // what InitCOMM is then asked
    } modes[] = {
        {0, true, true, "InitCOMM(1, 0, 57600, 0)"},
        {2, false, true, "InitCOMM(1, 2, "},
        {5, true, true, "InitCOMM(1, 5, 57600, 0)"},
        {6, false, false, "InitCOMM(8499, 6, 0, 0)"},
    };
    // Starting in mode 3, which is not in the table, makes the first click a real change.
    // Neighbouring rows differ for the same reason: clicking the selected mode opens no dialog.
    setSetting("CommPort", "OptMode", "3");
    ASSERT_TRUE(start());
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        scripted->modals.clear();
        QTest::mouseClick(find<QRadioButton>(("optMode_" + std::to_string(m.mode)).c_str()), Qt::LeftButton);
        EXPECT_EQ(form->selectedMode(), m.mode);
        EXPECT_EQ(form->state().channel.nDevice, m.mode);
        // isVisibleTo() tells whether the widget would show if the form did, so the check does not
        // depend on the form being on screen.
        EXPECT_EQ(find<QWidget>("chkMonitor")->isVisibleTo(form.get()), m.poller);
        EXPECT_EQ(find<QWidget>("cmdInitV58")->isVisibleTo(form.get()), m.poller);
        EXPECT_EQ(scripted->modals.size(), m.serial ? 1u : 0u) << "the settings dialog";
        EXPECT_EQ(find<QPushButton>("cmdSettings")->isEnabled(), m.serial);
        EXPECT_EQ(find<QPushButton>("cmdIPaddress")->isEnabled(), !m.serial);
        EXPECT_EQ(find<QPushButton>("cmdEtherWindow")->isEnabled(), !m.serial);
        if (!m.serial) {
            EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "Ethernet-TCP/IP");
        }
        EXPECT_TRUE(find<QWidget>("txtSetTerm")->isEnabled()) << "only mode 3 has no address";

        clearLog();
        scripted->onModal([](QDialog &d) { return d.result(); }); // the IP window after an Ethernet open
        find<QPushButton>("cmdInit")->click();
        // Serial modes open no IP window, so the handler queued above is still waiting and has to
        // go before the next row's mode click opens its own dialog.
        if (m.serial)
            scripted->forgetAnswers();
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // test.
        EXPECT_EQ(callLog().rfind(m.call, 0), 0u) << callLog();
        // Closing the channel unlocks the mode frame; without that the next row's click on a mode
        // would have no effect.
        find<QPushButton>("cmdExit")->click();
        ASSERT_TRUE(find<QWidget>("fraMode")->isEnabled());
    }
}

TEST_F(Channel, CancelWritesTheChoiceButKeepsTheRunningBaud) {
    ASSERT_TRUE(start());
    ASSERT_EQ(form->state().channel.lBaud, 57600);
    // The handler is installed before the click because the click returns only once the modal
    // dialog has been answered.
    scripted->onModal([this](QDialog &dialog) {
        option(dialog, "optBaud_96")->click();
        press(dialog, "cmdCancel");
        return dialog.result();
    });
    find<QPushButton>("cmdSettings")->click();
    EXPECT_EQ(setting("CommPort", "Baud"), "96");
    EXPECT_EQ(form->state().channel.lBaud, 57600);
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "COM1,57600,N,8,1");

    // A fresh form shows where the cancelled choice went: the stored 96 becomes 9600 at the next
    // start, although the running form kept 57600.
    form.reset();
    ASSERT_TRUE(start());
    EXPECT_EQ(form->state().channel.lBaud, 9600) << "the next start uses 9600";
}

TEST_F(Channel, OkTakesTheChoicesAndNoneForcesEightBits) {
    setSetting("CommPort", "OptMode", "3");
    ASSERT_TRUE(start());
    // The order of clicks matters. 7 bits holds under parity E, is forced to 8 by None, and can be
    // chosen again only after parity O is set, so the last parity click comes before the last
    // data-bits click.
    scripted->onModal([this](QDialog &dialog) {
        option(dialog, "optParity_69")->click();
        option(dialog, "optData_7")->click();
        EXPECT_TRUE(option(dialog, "optData_7")->isChecked());
        option(dialog, "optParity_78")->click();
        EXPECT_TRUE(option(dialog, "optData_8")->isChecked()) << "None selects 8 bits";
        option(dialog, "optData_7")->click();
        EXPECT_TRUE(option(dialog, "optData_8")->isChecked()) << "7 bits snap back to 8 under None";
        option(dialog, "optParity_79")->click();
        option(dialog, "optData_7")->click();
        option(dialog, "optBaud_192")->click();
        auto *ports = dialog.findChild<QComboBox *>("cmbCOMPORT");
        ports->setCurrentIndex(ports->findText("COM 12"));
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the signal is sent by hand.
        emit ports->activated(ports->currentIndex());
        press(dialog, "cmdOK");
        return dialog.result();
    });
    find<QPushButton>("cmdSettings")->click();
    const console::ChannelSettings &c = form->state().channel;
    EXPECT_EQ(c.parity, "O");
    EXPECT_EQ(c.dataBits, 7);
    EXPECT_EQ(c.lBaud, 19200);
    EXPECT_EQ(c.nPort, 12);
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "COM12,19200,O,7,1");
    // The settings keep the parity as its character code, 79, while the channel state above holds
    // the letter O.
    EXPECT_EQ(setting("CommPort", "Parity"), "79");
    EXPECT_EQ(setting("CommPort", "Bit"), "7");
    EXPECT_EQ(setting("CommPort", "Comm"), "12");
    EXPECT_EQ(setting("CommPort", "Stop"), "1");
}

TEST_F(Channel, ASpeedTheModeDisablesIsNeverLeftSelected) {
    struct Case {
        int mode;
        int storedBaud;
        // The option the dialog must show as selected. In mode 2 a stored 576 or 48 gives way to
        // 96, in mode 8 even 96 gives way to 192, and 384 in mode 3 is kept.
        const char *chosen;
        int lBaud;
    } cases[] = {
        {2, 576, "optBaud_96", 9600},  {3, 576, "optBaud_96", 9600},  {4, 576, "optBaud_96", 9600},
        {2, 48, "optBaud_96", 9600},   {8, 576, "optBaud_192", 19200}, {8, 96, "optBaud_192", 19200},
        {3, 384, "optBaud_384", 38400},
    };
    for (const Case &c : cases) {
        setSetting("CommPort", "OptMode", QString::number(c.mode));
        setSetting("CommPort", "Baud", QString::number(c.storedBaud));
        ASSERT_TRUE(start());
        scripted->onModal([&](QDialog &dialog) {
            int selected = 0;
            // The anchored pattern picks the speed buttons only, leaving out the parity and
            // data-bits options of the same dialog.
            for (QRadioButton *b : dialog.findChildren<QRadioButton *>(QRegularExpression("^optBaud_"))) {
                if (!b->isChecked())
                    continue;
                ++selected;
                EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString() << " in mode " << c.mode;
                EXPECT_EQ(b->objectName(), c.chosen) << "mode " << c.mode << ", stored " << c.storedBaud;
            }
            // Without this count a dialog with no speed selected would pass, since the loop skips
            // every unchecked button.
            EXPECT_EQ(selected, 1) << "mode " << c.mode;
            press(dialog, "cmdOK");
            return dialog.result();
        });
        find<QPushButton>("cmdSettings")->click();
        // Pressing OK without touching anything must carry the replaced speed into the running
        // channel, not just display it.
        EXPECT_EQ(form->state().channel.lBaud, c.lBaud) << "mode " << c.mode << ", stored " << c.storedBaud;
        form.reset();
    }
}

TEST_F(Channel, PortListHoldsPresentPortsAndTenToTwentyAlwaysWithoutOpeningAny) {
    // COM2 is a pseudo-terminal; COM1 names a plain file, COM3 a character device that is no
    // terminal, COM4 to COM9 nothing at all.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname() returns a static buffer that a later call may overwrite; the QByteArray takes a
    // copy.
    const QByteArray terminal = ptsname(master);
    {
        QFile f(path("plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray devices[] = {path("plain").toLocal8Bit(), terminal, "/dev/null"};
    testsupport::EnvGuard ports;
    for (int n = 1; n <= 9; ++n)
        ports.set(QByteArray("MOXTREL_COM") + QByteArray::number(n),
                  n <= 3 ? devices[n - 1] : path("none").toLocal8Bit());
    // Opening a serial port toggles its modem lines: the query must not open it.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is in place before start(), so an open during start-up would be caught as well as
    // one by the dialog.
    ASSERT_GE(inotify_add_watch(watch, terminal.constData(), IN_OPEN | IN_ACCESS | IN_CLOSE), 0);

    ASSERT_TRUE(start());
    QStringList items;
    // The entries are copied out while the dialog exists, and it is then rejected without pressing
    // a button.
    scripted->onModal([&items](QDialog &dialog) {
        auto *ports = dialog.findChild<QComboBox *>("cmbCOMPORT");
        for (int i = 0; i < ports->count(); ++i)
            items << ports->itemText(i);
        return int(QDialog::Rejected);
    });
    find<QPushButton>("cmdSettings")->click();
    char events[4096];
    // Reads the queue before the master is closed. Any open, read or close of the terminal by then
    // yields a positive byte count.
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    ::close(master);

    // COM 10 to COM 20 are expected although no device was set for them; of the first nine only
    // the pseudo-terminal qualifies.
    QStringList expected{"COM 2"};
    for (int n = 10; n <= 20; ++n)
        expected << QStringLiteral("COM %1").arg(n);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(got, -1) << "the pseudo-terminal was opened";
}

TEST_F(Channel, PortListShowsTheWorkingPort) {
    testsupport::EnvGuard ports;
    // All nine names lead to a file that does not exist, so the list begins at COM 10 and COM 12
    // sits at index 2.
    for (int n = 1; n <= 9; ++n)
        ports.set(QByteArray("MOXTREL_COM") + QByteArray::number(n), path("none").toLocal8Bit());
    struct Case {
        const char *stored;
        const char *shown;
        int index; // -1: not listed, shown all the same
    } cases[] = {{"1", "COM 1", -1}, {"12", "COM 12", 2}, {"5", "COM 5", -1}};
    for (const Case &c : cases) {
        setSetting("CommPort", "Comm", c.stored);
        ASSERT_TRUE(start());
        QString shown;
        // Neither a valid index nor Qt's -1 for no selection, so a handler that never ran cannot
        // pass for an unlisted port.
        int index = -2;
        scripted->onModal([&](QDialog &dialog) {
            auto *ports = dialog.findChild<QComboBox *>("cmbCOMPORT");
            index = ports->currentIndex();
            // A port the list does not hold is shown as the list's placeholder.
            shown = index < 0 ? ports->placeholderText() : ports->currentText();
            press(dialog, "cmdOK");
            return dialog.result();
        });
        find<QPushButton>("cmdSettings")->click();
        EXPECT_EQ(shown, c.shown) << c.stored;
        EXPECT_EQ(index, c.index) << c.stored;
        // For ports 1 and 5 the combo box has no current entry, yet OK must not replace the port
        // with a listed one.
        EXPECT_EQ(form->state().channel.nPort, QByteArray(c.stored).toInt()) << "OK keeps the port shown";
        form.reset();
    }
}

} // namespace
