// The settings file as it is found on disk: numbers out of range, other line ends, a file
// that is read-only, a link or no file at all, and values that would add lines to it.
#include "consolefixture.h"

#include "console/settings.h"
#include "platform/desktop.h"
#include "platform/widgets.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <sys/stat.h>

using testsupport::ConsoleFixture;
using testsupport::occurrences;

namespace {

// Lets a test lay down the file byte by byte, which setSetting cannot do for line ends or layout.
// The tests here share one course: prepare the file, call start() so that the program reads it,
// then form.reset() to end the run and make it save. What is on disk is therefore compared only
// after the reset.
class SettingsFile : public ConsoleFixture {
protected:
    void writeRaw(const QByteArray &bytes) {
        QFile f(console::settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// Values whose number lies outside every key's range, or inside only some, with the
// whole number each one reads as (beyond 32 bits the reading stops at the nearest end).
const char *const kExtremes[] = {"99999999",   "-99999999",  "2147483647", "-2147483648", "99999999999999999999",
                                 "1e308",      "-1e308",     "&HFFFF",     "&H7FFFFFFF",  "9"};
// Paired by index with kExtremes, so a new text needs its number at the same place here. &HFFFF is
// a 16-bit hexadecimal number and reads as signed, giving -1, while &H7FFFFFFF stays 2147483647.
const int64_t kExtremeValues[] = {99999999,   -99999999,      2147483647, -2147483648LL, 2147483647,
                                  2147483647, -2147483648LL,  -1,         2147483647,    9};

// Every number key of the settings file with its default and the values it takes.
struct NumberKey {
    // The default is kept as text because ReadSetting returns text, and for Modem/Delay it is
    // empty. Both bounds belong to the range.
    const char *section, *key, *defaultValue;
    int64_t min, max;
};
// Ranges apply to the number as stored, not to what the program makes of it: Baud 576 means 57600,
// and Parity 78 is the character code of N. Keys spanning INT32_MIN to INT32_MAX accept each
// extreme, as kExtremeValues stays within 32 bits.
const NumberKey kNumberKeys[] = {
    {"CommPort", "OptMode", "1", 0, 8},       {"CommPort", "Comm", "1", 1, 255},
    {"CommPort", "Baud", "576", 3, 9216},     {"CommPort", "Bit", "8", 7, 8},
    {"CommPort", "Parity", "78", 0, 255},     {"CommPort", "Stop", "1", 0, 2},
    {"CommPort", "TermNumb", "0", INT32_MIN, INT32_MAX}, {"Tarnex", "OpenRun", "1", 0, 1},
    {"Tarnex", "MonitorOnOff", "0", 0, 1},    {"TimeOut", "Rs232", "2", 0, 3600},
    {"TimeOut", "WinSock", "2", 0, 3600},     {"Modem", "Delay", "", 0, 120},
    {"VARPATH", "LastDrv", "1", INT32_MIN, INT32_MAX}, {"MainForm", "Width", "648", 648, 16384},
    {"MainForm", "Height", "465", 465, 16384},         {"MainForm", "Maximized", "0", 0, 1},
    {"ReplyLog", "TimeStamps", "0", 0, 1},             {"ReplyLog", "Capture", "0", 0, 1},
};

// Finds the program's own entry for a row of this test's list, ignoring case in section and key.
// No match gives nullptr, which the caller must check before use.
const console::SettingKey *tableKey(const NumberKey &k) {
    for (const console::SettingKey *key : console::setting::All)
        if (QString::fromLatin1(key->section).compare(QLatin1String(k.section), Qt::CaseInsensitive) == 0 &&
            QString::fromLatin1(key->key).compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return key;
    return nullptr;
}

TEST_F(SettingsFile, EveryNumberKeyOutOfRangeReadsItsDefault) {
    size_t numeric = 0;
    for (const console::SettingKey *key : console::setting::All)
        numeric += key->numeric ? 1 : 0;
    // The loop below only walks this test's list, so a number key added to the program alone would
    // go untested. Comparing the counts catches that.
    EXPECT_EQ(numeric, std::size(kNumberKeys)) << "a number key is missing from this test's list";
    for (size_t i = 0; i < std::size(kExtremes); ++i) {
        const char *extreme = kExtremes[i];
        for (const NumberKey &k : kNumberKeys) {
            SCOPED_TRACE(std::string(k.section) + "/" + k.key + "=" + extreme);
            const console::SettingKey *key = tableKey(k);
            ASSERT_NE(key, nullptr);
            ASSERT_TRUE(key->numeric);
            setSetting(k.section, k.key, extreme);
            const auto n = kExtremeValues[i];
            // With 9, Comm (1 to 255) gives back "9" but OptMode (0 to 8) gives its default "1".
            // An accepted value comes back as written: TermNumb returns "1e308", not 2147483647.
            const bool inside = n >= k.min && n <= k.max;
            EXPECT_EQ(console::ReadSetting(*key), inside ? QString(extreme) : QString(k.defaultValue));
            // Only the range is checked here, since the empty default of Modem/Delay names no
            // number to compare with.
            const int32_t value = console::ReadNumberSetting(*key);
            EXPECT_TRUE(value >= k.min && value <= k.max) << value;
        }
    }
}

TEST_F(SettingsFile, StartUpWithEveryNumberAtAnExtremeUsesTheDefaults) {
    for (const char *extreme : kExtremes) {
        SCOPED_TRACE(extreme);
        for (const console::SettingKey *key : console::setting::All)
            if (key->numeric)
                setSetting(key->section, key->key, extreme);
        // The searches below must find the calls of this start, not those of the extreme before
        // it.
        clearLog();
        ASSERT_TRUE(start({"/DEFCOM"}));
        // 9 is no mode and no data bits, but a port, a baud rate (900) and a time-out.
        const bool nine = std::string(extreme) == "9";
        // Refers into the form's state, so it must not be used after the form.reset() at the end
        // of the round.
        const console::ChannelSettings &c = form->state().channel;
        EXPECT_EQ(c.nDevice, 1);
        EXPECT_EQ(c.nPort, nine ? 9 : 1);
        EXPECT_EQ(c.lBaud, nine ? 900 : 57600);
        EXPECT_EQ(c.dataBits, 8);
        EXPECT_NE(callLog().find(nine ? "Set232TimeOut(9)" : "Set232TimeOut(2)"), std::string::npos) << callLog();
        EXPECT_NE(callLog().find("InitCOMM(" + std::to_string(c.nPort) + ", 1, " + std::to_string(c.lBaud) + ", "),
                  std::string::npos)
            << callLog();
        form.reset();
    }
}

// The keys added at shutdown must take over the lone carriage return as well. MonitorOnOff joins
// the existing [Tarnex] section, while [TimeOut] and [MainForm] are new and follow at the end.
TEST_F(SettingsFile, LoneCarriageReturnsEndLinesAndStayAsTheyWere) {
    writeRaw("[CommPort]\rOptMode=3\rTermNumb=17\r[Tarnex]\rOpenRun=0\r");
    ASSERT_TRUE(start({"/DEFCOM"}));
    EXPECT_TRUE(find<QRadioButton>("optMode_3")->isChecked());
    EXPECT_EQ(find<QLineEdit>("txtSetTerm")->text(), "17");
    form.reset();
    EXPECT_EQ(settingsFileBytes(),
              "[CommPort]\rOptMode=3\rTermNumb=17\r[Tarnex]\rOpenRun=0\rMonitorOnOff=0\r[TimeOut]\rRs232=2\rWinSock=2\r"
              "[MainForm]\rWidth=648\rHeight=465\rMaximized=0\r");
}

TEST_F(SettingsFile, ReadOnlyFileIsNotWrittenAndShutdownSaysSoOnce) {
    writeRaw("[CommPort]\nOptMode=3\n");
    ASSERT_EQ(::chmod(console::settingsFilePath().toLocal8Bit().constData(), 0444), 0);
    // Capturing spans start-up, the edit and shutdown, so the count of one below holds for the
    // whole run. The changed address gives shutdown something to save.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start({"/DEFCOM"}));
    find<QLineEdit>("txtSetTerm")->setText("17");
    form.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settingsFileBytes(), "[CommPort]\nOptMode=3\n");
    EXPECT_EQ(occurrences(err, "moxtrel:"), 1u) << err;
    EXPECT_NE(err.find(console::settingsFilePath().toStdString() + " is read-only"), std::string::npos) << err;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file stays";
}

TEST_F(SettingsFile, SettingsThatCannotBeSavedAnywhereAreReportedOnce) {
    const struct {
        const char *what;
        QString folder;
    } cases[] = {{"settings path is a folder", path("a")}, {"folder is missing", path("gone")}};
    // A folder bearing the settings file's name, so the path exists but cannot be opened as a
    // file. The second case leaves "gone" uncreated.
    QDir(dir.path()).mkpath("a/Moxtrel.INI");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform::setDataFolder(c.folder);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(start({"/DEFCOM"}));
        form.reset();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(err, "moxtrel:"), 1u) << err;
        EXPECT_NE(err.find("cannot be saved to " + console::settingsFilePath().toStdString()), std::string::npos)
            << err;
    }
}

TEST_F(SettingsFile, LinkedFileIsWrittenThroughAndKeepsItsMode) {
    QDir(dir.path()).mkdir("real");
    const QString target = path("real/moxtrel.ini");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[CommPort]\nOptMode=3\n");
    }
    ASSERT_EQ(::chmod(target.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(target, console::settingsFilePath()));
    ASSERT_TRUE(start({"/DEFCOM"}));
    find<QLineEdit>("txtSetTerm")->setText("17");
    form.reset();
    // Saving by putting a new file in the link's place would leave a plain file here and the
    // target unchanged. The link, the target's content and its mode are checked separately for
    // that reason.
    EXPECT_TRUE(QFileInfo(console::settingsFilePath()).isSymLink());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("TermNumb=17"));
    struct stat st {};
    ASSERT_EQ(::stat(target.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SettingsFile, FolderWithALineBreakServesTheSendButIsNotRemembered) {
    setSetting("CommPort", "OptMode", "3");
    setSetting("Ethernet", "IPaddr", "10.0.0.1");
    ASSERT_TRUE(start({"/DEFCOM"}));
    // Written as it stands into the settings file, this name would end its own line and add an
    // [Ethernet] section with another address.
    const QString folder = path("in\n[Ethernet]\nIPaddr=6.6.6.6\n");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/data.txt";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a\r\n");
    }
    scripted->chooseFiles({file});
    // The first click picks the file and the second sends it, so the path must survive in the
    // label's tag between them.
    QTest::mouseClick(find<QPushButton>("cmdSendFile"), Qt::LeftButton);
    EXPECT_EQ(find<platform::ClickLabel>("lblSendOrig")->tag(), file);
    QTest::mouseClick(find<QPushButton>("cmdSendFile"), Qt::LeftButton);
    EXPECT_NE(callLog().find("SendFile("), std::string::npos) << "the folder serves this send";
    // No value at all is expected, rather than a shortened or cleaned one, and the stored address
    // must still be the only one.
    EXPECT_EQ(setting("Opendlg", "Lastdirsendfile"), std::nullopt);
    EXPECT_EQ(setting("Ethernet", "IPaddr"), "10.0.0.1");
    EXPECT_EQ(occurrences(settingsFileBytes(), "[Ethernet]"), 1u);
}

} // namespace
