/*
 * Pins down how loosely typed text is read as a number and how numbers are written back as text.
 * Reading stops at the first character that cannot continue the number and gives 0 when none was
 * found, so a separate check tells a real zero from no number.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

using namespace common;

TEST(NumberReading, TableOfTexts) {
    // Blanks, tabs and line feeds are skipped even between digits, so " - 1 2" is -12. D marks an
    // exponent as E does. &HFFFF is read as a signed 16-bit value, -1, yet &O177777, the same bits
    // in octal, is 65535.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"", 0},           {"abc", 0},          {"12abc", 12},        {" - 1 2", -12},
        {"1D2", 100},      {"1e-2", 0.01},      {"1E+3x", 1000},      {"2.5", 2.5},
        {"\t7\n8", 78},    {"+4", 4},           {".5", 0.5},          {"-", 0},
        {"1E", 1},         {"&HFFFF", -1},      {"&H7FFF", 32767},    {"&H10000", 65536},
        {"&hff", 255},     {"&HFFFFFFFF", -1},  {"&H 1 0", 16},       {"&O17", 15},
        {"&O177777", 65535},  {"&Q12", 0},         {"12.34.56", 12.34},  {"254", 254},
        {"1 000 000", 1000000},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(readNumber(c.text), c.value) << "text: \"" << c.text << "\"";
}

TEST(NumberReading, TellsATextWithoutANumber) {
    struct Case {
        const char *text;
        bool holds;
    } cases[] = {
        {"", false},   {"abc", false}, {"   ", false},  {"-", false},   {"+", false},  {".", false},
        {"&H", false}, {"&HG", false}, {"&O8", false}, {"&Q1", false}, {"x5", false}, {"E5", false},
        {"0", true},   {" 7", true},   {"-0", true},   {".5", true},   {"12abc", true}, {"&HF", true},
        {"&o7", true}, {"- 3", true},  {"\t9", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(holdsNumber(c.text), c.holds) << "text: \"" << c.text << "\"";
}

TEST(NumberReading, WholeNumbersRoundHalfToEven) {
    // Ties go to the even neighbour, 2.5 to 2 and 3.5 to 4, and values beyond 32 bits stop at the
    // nearest limit instead of wrapping.
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"0.5", 0}, {"1.5", 2}, {"2.51", 3},
        {"-0.4", 0}, {"9e20", INT32_MAX}, {"-9e20", INT32_MIN}, {"&HFFFF", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readWholeNumber(c.text), c.value) << "text: \"" << c.text << "\"";
}

TEST(NumberTexts, DecimalSignedAndHex) {
    EXPECT_EQ(decimalText(-1), "-1");
    EXPECT_EQ(decimalText(0), "0");
    EXPECT_EQ(decimalText(12), "12");
    // A blank takes the place of the sign for zero and above.
    EXPECT_EQ(signedNumberText(2), " 2");
    EXPECT_EQ(signedNumberText(0), " 0");
    EXPECT_EQ(signedNumberText(-3), "-3");
    EXPECT_EQ(hexText(1016), "3F8");
    EXPECT_EQ(hexText(1), "1");
}

TEST(ElapsedTime, BothPatterns) {
    // Seconds are rounded to two decimals, then trailing zeros go but the point stays: 0.999
    // becomes 1.00 and then "1.", while 0.004 leaves just ".".
    struct Case {
        double seconds;
        const char *plain;
        const char *twoDigits;
    } cases[] = {
        {0.25, ".25", "00.25"}, {2.0, "2.", "02."},   {0, ".", "00."},
        {12.5, "12.5", "12.5"}, {0.004, ".", "00."},  {0.999, "1.", "01."},
        {123.456, "123.46", "123.46"}, {0.1, ".1", "00.1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(elapsedText(c.seconds, ElapsedPattern::NoLeadingZero), c.plain) << c.seconds;
        EXPECT_EQ(elapsedText(c.seconds, ElapsedPattern::TwoDigits), c.twoDigits) << c.seconds;
    }
}

