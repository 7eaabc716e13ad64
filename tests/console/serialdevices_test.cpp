// Serial adapters by their stable names, as the operator meets them in the settings dialog:
// listed with maker and product, picked, opened, and found chosen again at the next start.
// The devices are pseudo-terminals linked into a private device folder.
#include "consolefixture.h"
#include "envguard.h"
#include "pseudoterminal.h"
#include "../simulator/termsimproc.h"

#include "common/comdevice.h"
#include "console/configdialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using testsupport::ConsoleFixture;
using testsupport::PseudoTerminal;

namespace {

class SerialDevices : public ConsoleFixture {
protected:
    QString root() const { return devices.path(); }
    QString byId(const QString &name) const { return root() + QStringLiteral("/dev/serial/by-id/") + name; }

    void link(const QString &target, const QString &name) {
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/dev/serial/by-id")));
        ASSERT_TRUE(QFile::link(target, byId(name))) << name.toStdString();
    }

    // sysfs as it stands for a USB adapter: the tty's node below its interface, below the
    // USB device that names its maker and product.
    void describeInSysfs(const QString &device, const QMap<QString, QByteArray> &usbAttributes) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &st), 0);
        const QString usb = root() + QStringLiteral("/sys/devices/pci0/usb1/1-%1").arg(::minor(st.st_rdev));
        const QString tty = usb + QStringLiteral("/1-1:1.0/ttyUSB0/tty/ttyUSB0");
        ASSERT_TRUE(QDir().mkpath(tty));
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/sys/class/tty")));
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/sys/dev/char")));
        ASSERT_TRUE(QFile::link(root() + QStringLiteral("/sys/class/tty"), tty + QStringLiteral("/subsystem")));
        ASSERT_TRUE(QFile::link(usb + QStringLiteral("/1-1:1.0/ttyUSB0"), tty + QStringLiteral("/device")));
        ASSERT_TRUE(QFile::link(tty, root() + QStringLiteral("/sys/dev/char/%1:%2").arg(::major(st.st_rdev)).arg(::minor(st.st_rdev))));
        for (auto it = usbAttributes.begin(); it != usbAttributes.end(); ++it) {
            QFile f(usb + '/' + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
    }

    // The items of the port list and the one shown, read into `seen` when the settings
    // dialog opens next (at start-up in serial mode 3 without /DEFCOM); `work` then acts on it.
    struct Seen {
        QStringList items;
        QString shown;
    };
    Seen seen;
    void onSettings(std::function<void(QDialog &, QComboBox *)> work) {
        seen = {};
        scripted->onModal([this, work = std::move(work)](QDialog &dialog) {
            auto *ports = dialog.findChild<QComboBox *>("cmbCOMPORT");
            EXPECT_NE(ports, nullptr);
            if (!ports)
                return int(QDialog::Rejected);
            for (int i = 0; i < ports->count(); ++i)
                seen.items << ports->itemText(i);
            seen.shown = ports->currentIndex() < 0 ? ports->placeholderText() : ports->currentText();
            work(dialog, ports);
            return dialog.result();
        });
    }

    static void press(QDialog &dialog, const char *name) {
        auto *b = dialog.findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Opens the list's popup and clicks the entry, as the operator does.
    static void pick(QComboBox *ports, const QString &text) {
        const int row = ports->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        ports->setFocus();
        ports->showPopup();
        QAbstractItemView *view = ports->view();
        ASSERT_TRUE(view->isVisible());
        const QRect place = view->visualRect(ports->model()->index(row, 0));
        ASSERT_TRUE(view->viewport()->rect().contains(place.center()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
        EXPECT_EQ(ports->currentText(), text);
    }

    static QStringList fixedPorts() {
        QStringList ports;
        for (int n = 10; n <= 20; ++n)
            ports << QStringLiteral("COM %1").arg(n);
        return ports;
    }
};

TEST_F(SerialDevices, AdaptersAreListedByStableNameWithMakerAndProductAndAGoneOneStays) {
    PseudoTerminal described, numbered, plain, badName;
    ASSERT_FALSE(described.name.isEmpty());
    ASSERT_FALSE(badName.name.isEmpty());
    ASSERT_NO_FATAL_FAILURE(describeInSysfs(described.name, {{"idVendor", "0403\n"},
                                                              {"idProduct", "6001\n"},
                                                              {"manufacturer", "Maker\n"},
                                                              {"product", "Line Adapter\n"}}));
    // A USB device that names no text shows its numbers; one that names unprintable text
    // shows its numbers too.
    ASSERT_NO_FATAL_FAILURE(describeInSysfs(numbered.name, {{"idVendor", "1a86\n"},
                                                             {"idProduct", "7523\n"},
                                                             {"product", "bad\x1b[2Jtext\n"}}));
    ASSERT_NO_FATAL_FAILURE(link(described.name, "usb-Maker_Line_Adapter_A1-if00-port0"));
    ASSERT_NO_FATAL_FAILURE(link(numbered.name, "usb-1a86_USB_Serial-if00-port0"));
    ASSERT_NO_FATAL_FAILURE(link(plain.name, "usb-Plain_Adapter-if00"));
    // Not offered: a name with a line break, a link to a plain file, one to nothing.
    ASSERT_NO_FATAL_FAILURE(link(badName.name, "usb-Two\nLines"));
    {
        QFile f(path("plain"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_NO_FATAL_FAILURE(link(path("plain"), "usb-Plain_File"));
    ASSERT_NO_FATAL_FAILURE(link(path("nothing"), "usb-Dangling"));
    // The operator's last choice, COM 22, an adapter that is unplugged now.
    setSetting("CommPort", "OptMode", "3");
    setSetting("CommPort", "Comm", "22");
    setSetting("CommPort", "Device", byId("usb-Gone_Adapter-if00"));

    bool wholeInPopup = false;
    scripted->onModal([&](QDialog &dialog) {
        auto *ports = dialog.findChild<QComboBox *>("cmbCOMPORT");
        for (int i = 0; i < ports->count(); ++i)
            seen.items << ports->itemText(i);
        seen.shown = ports->currentText();
        // The popup shows every entry whole: Qt elides long items by default.
        ports->showPopup();
        QAbstractItemView *view = ports->view();
        wholeInPopup = view->textElideMode() == Qt::ElideNone;
        for (int i = 0; i < ports->count(); ++i)
            wholeInPopup = wholeInPopup && view->viewport()->width() >= view->fontMetrics().horizontalAdvance(ports->itemText(i));
        ports->hidePopup();
        press(dialog, "cmdCancel");
        return dialog.result();
    });
    // Mode 3 without /DEFCOM: start-up opens the settings dialog.
    ASSERT_TRUE(start());
    QStringList expected = fixedPorts();
    expected << "COM 21: 1a86:7523 (usb-1a86_USB_Serial-if00-port0)"
             << "COM 22: usb-Gone_Adapter-if00 (gone)"
             << "COM 23: Maker Line Adapter (usb-Maker_Line_Adapter_A1-if00-port0)"
             << "COM 24: usb-Plain_Adapter-if00";
    EXPECT_EQ(seen.items, expected);
    EXPECT_EQ(seen.shown, "COM 22: usb-Gone_Adapter-if00 (gone)");
    EXPECT_TRUE(wholeInPopup);
    // Cancel keeps the stored choice as it was.
    EXPECT_EQ(setting("CommPort", "Comm"), "22");
    EXPECT_EQ(setting("CommPort", "Device"), byId("usb-Gone_Adapter-if00").toStdString());
}

TEST_F(SerialDevices, StoredDeviceThatIsNoPlainDevicePathIsNotUsed) {
    // Each would open the pseudo-terminal, were it taken.
    PseudoTerminal terminal;
    ASSERT_NO_FATAL_FAILURE(link(terminal.name, "usb-Adapter-if00"));
    ASSERT_NO_FATAL_FAILURE(link(terminal.name, QStringLiteral("usb-Ad\x01apter-if00")));
    for (const QString &stored : {root() + QStringLiteral("/dev/serial/by-id/../by-id/usb-Adapter-if00"),
                                  byId(QStringLiteral("usb-Ad\x01apter-if00"))}) {
        SCOPED_TRACE(stored.toStdString());
        setSetting("CommPort", "OptMode", "3");
        setSetting("CommPort", "Comm", "21");
        setSetting("CommPort", "Device", stored);
        ASSERT_TRUE(start({QStringLiteral("/DEFCOM")}));
        // COM 21 is no port of the simulated line and no device was taken for it.
        EXPECT_EQ(find<QLabel>("lblInit")->text(), "-1");
        form.reset();
    }
}

TEST_F(SerialDevices, PickedAdapterOpensTheChannelAndIsChosenAgainAtTheNextStart) {
    // The far end: ostrel-termsim on a pseudo-terminal, reached only by the adapter's name.
    simtest::TermSim sim({"--instant", "--baud", "9600"}, 99);
    ASSERT_TRUE(sim.ready());
    ASSERT_NO_FATAL_FAILURE(link(QString::fromStdString(sim.device()), "usb-Test_Line_0001-if00-port0"));
    const QString entry = QStringLiteral("COM 21: usb-Test_Line_0001-if00-port0");
    setSetting("CommPort", "OptMode", "3");

    // Mode 3 without /DEFCOM: start-up opens the settings dialog.
    onSettings([entry](QDialog &dialog, QComboBox *ports) {
        pick(ports, entry);
        press(dialog, "cmdOK");
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(seen.items, fixedPorts() << entry);
    EXPECT_EQ(form->state().channel.nPort, 21);
    EXPECT_EQ(find<QPushButton>("cmdSettings")->text(), "COM21,9600,N,8,1");
    QTest::mouseClick(find<QPushButton>("cmdInit"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("lblInit")->text(), "1A8") << "0x100 + 8 x 21";
    EXPECT_EQ(typeCommand(QStringLiteral("ECHO by name")), "by name");
    EXPECT_EQ(setting("CommPort", "Comm"), "21");
    EXPECT_EQ(setting("CommPort", "Device"), byId("usb-Test_Line_0001-if00-port0").toStdString());
    form.reset();

    // A new run: nothing is chosen in the process until the settings file says so.
    for (int n = 1; n <= common::kMaxComPort; ++n)
        common::chooseComDevice(n, {});
    onSettings([](QDialog &dialog, QComboBox *) { press(dialog, "cmdOK"); });
    ASSERT_TRUE(start());
    EXPECT_EQ(seen.shown, entry);
    QTest::mouseClick(find<QPushButton>("cmdInit"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("lblInit")->text(), "1A8");
    EXPECT_EQ(typeCommand(QStringLiteral("ECHO still there")), "still there");
    form.reset();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.errors().find(": 0 frames served"), std::string::npos) << sim.errors();
}

} // namespace
