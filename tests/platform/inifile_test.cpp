#include "platform/inifile.h"

#include <cstdio>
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
    std::optional<std::string> expected;
};

std::vector<IniCase> readCases() {
    std::string longLine(1 << 20, 'x');
    std::string binary("[Bin]\nKey=\x01\xff\x7f\xe9z\n", 16);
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
        EXPECT_EQ(withValue(c.before, c.section, c.key, c.value), c.after) << c.name;

    const std::string longLine = "[Big]\nLong=" + std::string(1 << 20, 'y') + "\r\nK=1\r\n";
    const std::string changed = withValue(longLine, "Big", "K", "22");
    EXPECT_EQ(changed.substr(0, longLine.size() - 3), longLine.substr(0, longLine.size() - 3));
    EXPECT_EQ(changed.substr(changed.size() - 6), "K=22\r\n");
}

TEST(IniFile, FileWritesGoThroughARenameAndCreateTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Moxtrel.INI").string();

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
