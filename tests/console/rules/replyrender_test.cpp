/*
 * Checks the text functions for terminal replies and memory paging against literal inputs and
 * outputs. Rendering adds a dump's bytes as characters and returns other lines unchanged, while
 * the paging function turns one MEM command into the next. The functions are called directly, with
 * no window or channel, and the tests share only a constant sample dump.
 */
#include "rules/replyrender.h"

#include <gtest/gtest.h>

using console::HexTextToNumber;
using console::NextMemoryCommand;
using console::RenderReplyLine;

namespace {

// Sixteen bytes: five letters, ten that show as dots (0A and nine zeros), and 7F, which is kept as
// itself.
const std::string kDump = "MEM 0100 48454C4C4F0A0000000000000000007F";

// A short dump is filled to 16 characters: five letters, four dots, the lone digit 4 as \x04, then
// six dots. Malformed 1G gives 1 * 16 + 16 = 32, a blank, but a group starting with G or a later
// letter is at least 256, no character code, and the line stays as it was.
TEST(RenderReplyLine, Table) {
    struct Case {
        const char *name;
        std::string in;
        std::string out;
    } cases[] = {
        {"memory dump", kDump, kDump + "    HELLO..........\x7F"},
        {"prefix of the hosted control kept", "001> " + kDump, "001> " + kDump + "    HELLO..........\x7F"},
        {"lower-case word and digits", "mem 0100 48454c4c4f0a0000000000000000007f",
         "mem 0100 48454c4c4f0a0000000000000000007f    HELLO..........\x7F"},
        {"1F is a dot, 20 a blank, bytes above 7F themselves", "MEM 0000 1F20FF800000000000000000000000A0",
         "MEM 0000 1F20FF800000000000000000000000A0    . \xFF\x80...........\xA0"},
        {"24 characters are no dump", "MEM 0100 48454C4C4F0A000", "MEM 0100 48454C4C4F0A000"},
        {"short dump: missing groups are dots", "MEM 0100 48454C4C4F0A00000000",
         "MEM 0100 48454C4C4F0A00000000    HELLO..........."},
        {"short dump ending in half a group", "MEM 0100 48454C4C4F0A0000004",
         "MEM 0100 48454C4C4F0A0000004    HELLO....\x04......"},
        {"malformed groups compare as text", "MEM 0100 0G1G1f1a4C0000000000000000000000",
         "MEM 0100 0G1G1f1a4C0000000000000000000000    . ..L..........."},
        {"group with no character code", "MEM 0100 48454C4C4F0A00000000000000000GZZ",
         "MEM 0100 48454C4C4F0A00000000000000000GZZ"},
        {"other replies unchanged", "A: HELLO PROC_DEM PRE61215 PFC61214",
         "A: HELLO PROC_DEM PRE61215 PFC61214"},
        {"prefix without MEM is no dump", "001> DIR A: HELLO PROC_DEM PRE61215",
         "001> DIR A: HELLO PROC_DEM PRE61215"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RenderReplyLine(c.in), c.out) << c.name;
}

TEST(RenderReplyLine, KeepsTheRestOfALongerDumpOut) {
    // Only the command, the address and the 16 bytes are kept before the characters.
    EXPECT_EQ(RenderReplyLine(kDump + "EXTRA"), kDump + "    HELLO..........\x7F");
}

// The prefix "001> " takes five characters, which puts the mark sixth.
TEST(ReportsStateChange, FirstOrSixthCharacter) {
    EXPECT_TRUE(console::ReportsStateChange("!ONLINE"));
    EXPECT_TRUE(console::ReportsStateChange("001> !BOOT"));
    EXPECT_FALSE(console::ReportsStateChange("OK!"));
    EXPECT_FALSE(console::ReportsStateChange(""));
}

TEST(HexTextToNumber, DigitsOfBothCases) {
    EXPECT_EQ(HexTextToNumber("FF"), 255);
    EXPECT_EQ(HexTextToNumber("ff"), 255);
    EXPECT_EQ(HexTextToNumber("0100"), 256);
    EXPECT_EQ(HexTextToNumber("FFF8"), 0xFFF8);
    EXPECT_EQ(HexTextToNumber(""), 0);
    // Other characters count as their code minus 55, as upper-case letters do.
    EXPECT_EQ(HexTextToNumber("G"), 16);
}

// The address grows by 16 and is padded to at least four digits: FF is 255, so 271 gives 010F, and
// FFF8 runs on to five digits instead of wrapping. An empty address counts as 0, but the blank
// after MEM is required.
TEST(NextMemoryCommand, PagesSixteenBytes) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {{"mem ff", "MEM 010F"},
                 {"MEM FFF8", "MEM 10008"},
                 {"MEM 0100", "MEM 0110"},
                 {"Mem   20  ", "MEM 0030"},
                 {"MEM ", "MEM 0010"}};
    for (const Case &c : cases)
        EXPECT_EQ(NextMemoryCommand(c.in).value_or("none"), c.out) << c.in;
    EXPECT_FALSE(NextMemoryCommand("MEMO 10"));
    EXPECT_FALSE(NextMemoryCommand("DIR"));
    EXPECT_FALSE(NextMemoryCommand("MEM"));
}

} // namespace
