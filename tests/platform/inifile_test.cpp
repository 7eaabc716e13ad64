/*
 * Pins down how single settings are read from and written to INI text. readValue and withValue
 * work on a string in memory; read and write do the same on a file by its path, and File keeps one
 * file between calls and can hold its writes back in a batch. The disk tests prepare and inspect
 * files with spit and slurp, which bypass the code under test, so they compare the bytes really on
 * disk. A change must touch one entry and leave the other bytes, line ends included, as they were.
 */
#include "platform/inifile.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace platform::ini;

namespace {

struct IniCase {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    // nullopt means that the key was not found; an empty string means that it is there without a
    // value.
    std::optional<std::string> expected;
};

std::vector<IniCase> readCases() {
    std::string longLine(1 << 20, 'x');
    std::string binary("[Bin]\nKey=\x01\xff\x7f\xe9z\n", 16);
    // Names match without regard to case, and blanks around names and values are dropped, so "
    // OpenRun =  0  " answers 0 to openrun. The value starts after the first equals sign, and the
    // first of two equal entries counts.
    return {
        {"missing key in empty file", "", "CommPort", "Baud", std::nullopt},
        {"LF file", "[CommPort]\nBaud=192\nBit=7\n", "CommPort", "Bit", "7"},
        {"CRLF file", "[CommPort]\r\nBaud=192\r\nBit=7\r\n", "commport", "BAUD", "192"},
        {"present but empty", "[Modem]\nNumber=\n", "Modem", "Number", ""},
        {"blanks around", "  [ Tarnex ]  \n  OpenRun =  0  \n", "Tarnex", "openrun", "0"},
        {"no section", "Baud=192\n", "CommPort", "Baud", std::nullopt},
        {"key in another section", "[A]\nBaud=1\n[CommPort]\nBit=8\n", "CommPort", "Baud", std::nullopt},
        {"duplicate keys: first wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        {"duplicate sections: first wins", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "1"},
        {"value with equals sign", "[S]\nK=a=b\n", "S", "K", "a=b"},
        {"1 MB line before the key", "[S]\nLong=" + longLine + "\nK=v\n", "S", "K", "v"},
        {"binary bytes", binary, "Bin", "Key", std::string("\x01\xff\x7f\xe9z", 5)},
        {"no final line end", "[S]\nK=last", "S", "K", "last"},
    };
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

TEST(IniFile, ReadsTheValueOrNothing) {
    for (const auto &c : readCases())
        EXPECT_EQ(readValue(c.content, c.section, c.key), c.expected) << c.name;
}

// The replaced line keeps its text up to the equals sign, so "baud = 576" becomes "baud =96". A
// new key goes after the last entry of its section, ahead of the blank line that follows, and a
// last line without an end gets one before a section is added.
TEST(IniFile, WriteChangesOneLineAndKeepsEveryOtherByte) {
    struct Case {
        const char *name;
        std::string before;
        const char *section;
        const char *key;
        const char *value;
        std::string after;
    } cases[] = {
        {"new file", "", "TimeOut", "Rs232", "2", "[TimeOut]\nRs232=2\n"},
        {"replace keeps CRLF and spelling", "; c\r\n[CommPort]\r\nbaud = 576\r\nBit=8\r\n", "COMMPORT", "Baud", "96",
         "; c\r\n[CommPort]\r\nbaud =96\r\nBit=8\r\n"},
        {"add key at the end of its section", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"add section to a file without final line end", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
        {"only the first duplicate changes", "[S]\nK=1\nK=2\n", "S", "K", "9", "[S]\nK=9\nK=2\n"},
        {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
        {"binary neighbours kept", std::string("[S]\n\x01\xff=\x80\nK=1\n", 14), "S", "K", "2",
         std::string("[S]\n\x01\xff=\x80\nK=2\n", 14)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(*withValue(c.before, c.section, c.key, c.value), c.after) << c.name;

    const std::string longLine = "[Big]\nLong=" + std::string(1 << 20, 'y') + "\r\nK=1\r\n";
    const std::string changed = *withValue(longLine, "Big", "K", "22");
    // Dropping the last three bytes, 1 CR LF, leaves the text up to and including "K=", which must
    // be unchanged. The new value is one byte longer, so the end is checked on its own: K=22 CR LF
    // is six bytes.
    EXPECT_EQ(changed.substr(0, longLine.size() - 3), longLine.substr(0, longLine.size() - 3));
    EXPECT_EQ(changed.substr(changed.size() - 6), "K=22\r\n");
}

TEST(IniFile, FileWritesGoThroughARenameAndCreateTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Moxtrel.INI").string();

    // These are the functions of platform::ini; the POSIX read and write, visible through
    // unistd.h, do not take such arguments.
    EXPECT_EQ(read(path, "CommPort", "Baud"), std::nullopt) << "a missing file reads as empty";
    ASSERT_TRUE(write(path, "CommPort", "Baud", "576"));
    ASSERT_TRUE(write(path, "CommPort", "Bit", "8"));
    EXPECT_EQ(slurp(path), "[CommPort]\nBaud=576\nBit=8\n");

    spit(path, "[CommPort]\r\nBaud=576\r\n[Other]\r\nk=v\r\n");
    ASSERT_TRUE(write(path, "commport", "BAUD", "96"));
    EXPECT_EQ(slurp(path), "[CommPort]\r\nBaud=96\r\n[Other]\r\nk=v\r\n");
    EXPECT_EQ(read(path, "Other", "K"), "v");

    // Only the settings file is left behind: the temporary file was renamed into place.
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1u);

    EXPECT_FALSE(write((dir / "no-such-folder" / "x.ini").string(), "S", "K", "v"));
    std::filesystem::remove_all(dir);
}

TEST(IniFile, LoneCarriageReturnEndsALineToo) {
    const std::string crOnly = "[CommPort]\rBaud=192\rBit=7\r[Tarnex]\rOpenRun=0\r";
    EXPECT_EQ(readValue(crOnly, "CommPort", "Bit"), "7");
    EXPECT_EQ(readValue(crOnly, "Tarnex", "OpenRun"), "0");
    EXPECT_EQ(withValue(crOnly, "CommPort", "Bit", "8"), "[CommPort]\rBaud=192\rBit=8\r[Tarnex]\rOpenRun=0\r");
    EXPECT_EQ(withValue(crOnly, "CommPort", "Stop", "1"),
              "[CommPort]\rBaud=192\rBit=7\rStop=1\r[Tarnex]\rOpenRun=0\r");
    // The last line has no end of its own, so the style comes from the line before it: x=1 is
    // closed with CR and both new lines end in CR.
    EXPECT_EQ(withValue("[A]\rx=1", "B", "k", "v"), "[A]\rx=1\r[B]\rk=v\r");
    // Mixed ends: each line keeps its own bytes.
    EXPECT_EQ(withValue("[S]\r\nA=1\rB=2\nC=3", "S", "B", "9"), "[S]\r\nA=1\rB=9\nC=3");
}

TEST(IniFile, EntriesThatCannotStandOnOneLineAreRefused) {
    const std::string before = "[Ethernet]\nIPaddr=10.0.0.1\n[Opendlg]\nLastdirsendfile=/home/\n";
    // A line break in a value would start lines of its own, here a second [Ethernet] section. A ]
    // would end the section name early, an = would split the key, and blanks at the edge of a name
    // are dropped on reading, so such entries could not be found again. Zero bytes and empty names
    // are refused too.
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"Opendlg", "Lastdirsendfile", "/tmp/x\n[Ethernet]\nIPaddr=6.6.6.6\n"},
        {"Opendlg", "Lastdirsendfile", "/tmp/x\r[Ethernet]"},
        {"Opendlg", "Lastdirsendfile", std::string("/tmp/\0x", 7)},
        {"Open]dlg", "K", "v"},
        {"Opendlg", "a=b", "v"},
        {"Opendlg", "[Ethernet]", "v"},
        {"Opendlg", " K", "v"},
        {" Opendlg", "K", "v"},
        {"", "K", "v"},
        {"Opendlg", "", "v"},
        {"Open\ndlg", "K", "v"},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(withValue(before, c.section, c.key, c.value), std::nullopt) << c.section << "/" << c.key;
        EXPECT_FALSE(writableEntry(c.section, c.key, c.value));
    }
    EXPECT_EQ(readValue(*withValue(before, "Opendlg", "Lastdirsendfile", "/tmp/a b/"), "Ethernet", "IPaddr"),
              "10.0.0.1");
}

class IniFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ini_disk_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "Moxtrel.INI").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            all.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order. Sorting is by byte, so capitals come first:
        // Moxtrel.INI before folder.ini.
        std::sort(all.begin(), all.end());
        return all;
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(IniFileOnDisk, WriteKeepsModeOwnerAndLinksOfTheFile) {
    spit(path, "[S]\nK=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Giving a file to another user takes root, so the owner is checked only in a run as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
    }
    ASSERT_TRUE(write(path, "S", "K", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u) << "the owner stays";
    }
    EXPECT_EQ(slurp(path), "[S]\nK=2\n");

    // A settings file that is a link: the link stays, its target changes.
    const std::string target = (dir / "real.ini").string();
    spit(target, "[S]\nK=1\n");
    std::filesystem::remove(path);
    std::filesystem::create_symlink("real.ini", path);
    ASSERT_TRUE(write(path, "S", "K", "3"));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(slurp(target), "[S]\nK=3\n");

    // A second hard link sees the change: the file was written, not replaced.
    std::filesystem::remove(path);
    // Both names now stand for one file. A rename over path would leave real.ini with K=3.
    std::filesystem::create_hard_link(target, path);
    ASSERT_TRUE(write(path, "S", "K", "4"));
    EXPECT_EQ(slurp(target), "[S]\nK=4\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"Moxtrel.INI", "real.ini"}));
}

TEST_F(IniFileOnDisk, PlantedTemporaryNameRedirectsNothing) {
    const std::string victim = (dir / "victim").string();
    spit(victim, "precious");
    // Both links lead to victim from names that a temporary file might use. Opening one of them
    // for writing would overwrite victim, and renaming one into place would leave the settings
    // path a link.
    for (const std::string &name : {"Moxtrel.INI.tmp" + std::to_string(::getpid()), std::string(".Moxtrel.INI.tmp")})
        std::filesystem::create_symlink(victim, dir / name);
    ASSERT_TRUE(write(path, "S", "K", "v"));
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(path), "[S]\nK=v\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST_F(IniFileOnDisk, ReadOnlyFileOrFolderIsNotWritten) {
    spit(path, "[S]\nK=1\n");
    // Root can open a 0444 file for writing all the same, so in a run as root the refusal has to
    // come from the mode bits.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    common::FileResult r = write(path, "S", "K", "2");
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.readOnly);
    EXPECT_EQ(r.error, "is read-only");
    EXPECT_EQ(slurp(path), "[S]\nK=1\n");
    EXPECT_TRUE(write(path, "S", "K", "1")) << "a write that changes nothing needs no disk";

    const std::string folder = (dir / "folder.ini").string();
    std::filesystem::create_directory(folder);
    r = write(folder, "S", "K", "2");
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.readOnly);
    EXPECT_EQ(r.error, "is a folder");
    EXPECT_EQ(names(), (std::vector<std::string>{"Moxtrel.INI", "folder.ini"})) << "no temporary file stays";
}

TEST_F(IniFileOnDisk, KeptFileSeesChangesOnDiskAndBatchesWrites) {
    File file(path);
    EXPECT_EQ(file.read("S", "K"), std::nullopt);
    spit(path, "[S]\nK=1\n");
    EXPECT_EQ(file.read("S", "K"), "1") << "a file created since is read";
    // The text also grows by a byte, so the change shows in the file's size even if both writes
    // fall within one tick of its time stamp.
    spit(path, "[S]\nK=22\n");
    EXPECT_EQ(file.read("S", "K"), "22") << "a file changed since is read again";

    file.beginBatch();
    ASSERT_TRUE(file.write("S", "A", "1"));
    ASSERT_TRUE(file.write("S", "B", "2"));
    // Within the batch a read must see the entries that are still waiting, not the text on disk.
    EXPECT_EQ(file.read("S", "A"), "1");
    EXPECT_EQ(slurp(path), "[S]\nK=22\n") << "nothing on disk before the batch ends";
    ASSERT_TRUE(file.endBatch());
    EXPECT_EQ(slurp(path), "[S]\nK=22\nA=1\nB=2\n");
}

TEST_F(IniFileOnDisk, UnreadableFileIsNeverWrittenOver) {
    std::filesystem::create_directory(dir / "x");
    // Opening a FIFO for reading waits for a writer, and there is none here, so a plain open would
    // hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(read(path, "S", "K"), std::nullopt) << "a FIFO reads as empty at once";
    EXPECT_FALSE(write(path, "S", "K", "v"));
    // A rename into place would have turned the path into a regular file.
    EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::fifo);
}
