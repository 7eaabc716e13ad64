// Rules of the set-up windows that need no window: clock texts, the parameter list, the
// Ethernet box's settings reply, address lists, UDP ports and the modem checks.
#include "rules/setuprules.h"

#include <gtest/gtest.h>
#include <optional>

using namespace console;

// The reply is cut by position: one weekday digit, then year, month and day of two digits each.
// "1261214" is 1, 26, 12, 14 and shows as "Mon 14/12/26". A weekday outside 0 to 6 loses its name
// but keeps the space, and a short reply leaves its missing fields empty, so "" still gives " //".
TEST(SetupRules, WeekdayNamesAndTheTerminalDay) {
    struct Case {
        const char *reply, *shown;
    };
    const Case cases[] = {
        {"1261214", "Mon 14/12/26"}, {"0261213", "Sun 13/12/26"}, {"6261219", "Sat 19/12/26"},
        {"7261214", " 14/12/26"},    {"8261214", " 14/12/26"},    {"9261214", " 14/12/26"},
        {"X261214", " 14/12/26"},    {"12612", "Mon /12/26"},     {"", " //"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terminalDayText(c.reply), c.shown) << c.reply;
    EXPECT_EQ(DayName(0), "Sun");
    EXPECT_EQ(DayName(6), "Sat");
    EXPECT_EQ(DayName(7), "");
    EXPECT_EQ(DayName(-1), "");
}

TEST(SetupRules, ClockTextsSentAndShown) {
    // The weekday goes first and the year keeps its last two digits: (0, 2026, 12, 13) gives 0,
    // 26, 12, 13, and 2100 becomes 00. Month and day are zero-padded, since terminalDayText cuts
    // such a text by position.
    EXPECT_EQ(terminalDateText(0, 2026, 12, 13), "0261213") << "Sunday";
    EXPECT_EQ(terminalDateText(6, 2027, 1, 2), "6270102") << "Saturday";
    EXPECT_EQ(terminalDateText(3, 2100, 2, 3), "3000203");
    EXPECT_EQ(terminalTimeText(9, 5, 0), "090500");
    EXPECT_EQ(terminalTimeText(23, 59, 59), "235959");
    EXPECT_EQ(terminalTimeDisplay("093015"), "09:30:15");
    EXPECT_EQ(terminalTimeDisplay("09301599"), "09:30:15") << "only six characters are used";
}

TEST(SetupRules, ParameterFilePieces) {
    using V = std::vector<std::string>;
    // A final CR LF leaves an empty last piece, and an empty file gives one empty piece, not none.
    // A list cut this way can end in an entry that parameterCommand has to refuse, as the "" case
    // below does.
    EXPECT_EQ(splitParameterFile("Par  0=1\r\nPar  1=19200\r\n"), (V{"Par  0=1", "Par  1=19200", ""}));
    EXPECT_EQ(splitParameterFile("a\r\nb"), (V{"a", "b"}));
    EXPECT_EQ(splitParameterFile("a\nb\rc"), (V{"a\nb\rc"})) << "only CR LF pairs split";
    EXPECT_EQ(splitParameterFile(""), (V{""}));
}

TEST(SetupRules, ParameterListBecomesConfigurationCommands) {
    struct Case {
        const char *entry;
        size_t position;
        std::optional<std::string> command;
    };
    // The text after the first = is the value, and the number gets two digits: "Par  1=19200"
    // becomes "CFG 01 19200". Entries 4 and 6 lose their colons, 50 and 52 their slashes, while 5
    // and 51 keep them, so the stripping goes by number and not by how the value looks. An empty
    // value still makes a command.
    const Case cases[] = {
        {"Par  0=1", 0, "CFG 00 1"},
        {"Par  1=19200", 1, "CFG 01 19200"},
        {"Par  4=07:30", 4, "CFG 04 0730"},
        {"Par  5=07:30", 5, "CFG 05 07:30"},
        {"Par  6=12:00:00", 6, "CFG 06 120000"},
        {"Par  8=a=b", 8, "CFG 08 a=b"},
        {"Par  9=", 9, "CFG 09 "},
        {"Par 20=OSTREL T1", 20, "CFG 20 OSTREL T1"},
        {"Par 50=01/02/03", 50, "CFG 50 010203"},
        {"Par 52=31/12/99", 52, "CFG 52 311299"},
        {"Par 51=31/12/99", 51, "CFG 51 31/12/99"},
        {"Par 99=last", 99, "CFG 99 last"},
        // The number the entry names, wherever it stands in the list.
        {"Par  1=19200", 101, "CFG 01 19200"},
        {"Par 20=x", 3, "CFG 20 x"},
        // A value with a line break or another control character would be a command of its own.
        {"Par 20=A\nDIR", 20, std::nullopt},
        {"Par 20=A\rDEL #ALL", 20, std::nullopt},
        {"Par 20=A\tB", 20, std::nullopt},
        {"Par 20=A\x7f", 20, std::nullopt},
        // No parameter entry at all.
        {"", 100, std::nullopt},
        {"DEL #ALL", 0, std::nullopt},
        {"Par 100=1", 0, std::nullopt},
        {"Par x=1", 0, std::nullopt},
        {"Par 7", 7, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parameterCommand(c.entry, c.position), c.command) << c.entry << " at " << c.position;
}

TEST(SetupRules, BoxSettingsLaidOutByTags) {
    struct Case {
        const char *reply, *shown;
    };
    // A tag letter starts a new line, so a reply beginning with one gets an empty first line. What
    // follows U stays in one piece, though "MAX NET" holds letters that split elsewhere; N splits
    // "9600,8,N,1" in the middle.
    const Case cases[] = {
        {"LanvexA192.168.1.50M0.0.0.0T8499Urs232",
         "Lanvex\r\nA192.168.1.50\r\nM0.0.0.0\r\nT8499\r\nUrs232\r\n"},
        {"LanvexA1Urs232 MAX NET", "Lanvex\r\nA1\r\nUrs232 MAX NET\r\n"},
        {"LanvexA1T8499", "Lanvex\r\nA1\r\nT8499\r\n"},
        {"LanvexC9600,8,N,1", "Lanvex\r\nC9600,8,\r\nN,1\r\n"},
        {"A1", "\r\nA1\r\n"},
        {"nothing here", "nothing here\r\n"},
        {"", "\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layOutBoxSettings(c.reply), c.shown) << c.reply;
}

TEST(SetupRules, AddressListPiecesBeforeEachBar) {
    using V = std::vector<std::string>;
    // The bar ends an address, it does not separate two: a last piece without one is dropped.
    EXPECT_EQ(addressList("10.0.0.5|192.168.7.2|"), (V{"10.0.0.5", "192.168.7.2"}));
    EXPECT_EQ(addressList("10.0.0.5|192.168.7"), (V{"10.0.0.5"}));
    EXPECT_EQ(addressList(""), V{});
}

TEST(SetupRules, UdpPortsFromTheirTexts) {
    struct Case {
        const char *text;
        std::optional<int32_t> port;
    };
    // A dot makes the text hexadecimal and is dropped: "21.33" is 0x2133, so 8499, while "2133"
    // stays decimal. "12.3G" is read up to the G and gives 0x123. "1.0000" is 0x10000, one above
    // 65535, and gives no port.
    const Case cases[] = {
        {"21.33", 8499},   {"8499", 8499},        {"2133", 2133},         {"FF.FF", 65535},
        {"ff.ff", 65535},  {"1.0000", std::nullopt}, {"70000", std::nullopt}, {"-1", std::nullopt},
        {"0", 0},          {" 80 ", 80},          {"12.3G", 0x123},       {"FFFF.FFFF", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(udpPort(c.text), c.port) << c.text;
    // 0xFFFFFFFF in a signed 32-bit number is -1; udpPort refuses the same text.
    EXPECT_EQ(udpPortNumber("FFFF.FFFF"), -1) << "InitCOMM's reading, unchecked";
}

TEST(SetupRules, ModemChecksInOrder) {
    struct Case {
        const char *number, *delay;
        DialCheck check;
    };
    // The number is looked at first, so two empty texts give NoNumber. 120 is the longest delay
    // accepted, and a negative one is reported as DelayTooLong too.
    const Case cases[] = {
        {"   ", "30", DialCheck::NoNumber}, {"", "", DialCheck::NoNumber},
        {"123", "", DialCheck::NoDelay},    {"123", "121", DialCheck::DelayTooLong},
        {"123", "120", DialCheck::Ok},      {"123", "0", DialCheck::Ok},
        {" 555 0123 ", "30", DialCheck::Ok}, {"123", "-5", DialCheck::DelayTooLong},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkDial(c.number, c.delay), c.check) << "'" << c.number << "' '" << c.delay << "'";
}
