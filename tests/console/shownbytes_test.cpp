// Terminal bytes shown to people in three places: on a text terminal (the headless run's
// output), in the capture file and in the reply log. The same bytes give each place its
// own agreed form, so a change to the shared escaper shows here.
#include "common/text.h"
#include "console/capture.h"
#include "console/replylog.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// The terminal gets UTF-8 with lower-case escapes and keeps tab and backslash; the capture
// file is plain ASCII with every other byte (and the backslash) escaped in capitals; the log
// escapes only codes below 32, tab among them, and shows every other character.
TEST(ShownBytes, EachPlaceShowsTheSameBytesInItsOwnForm) {
    const struct {
        std::string_view bytes;
        std::string_view terminal, capture, log;
    } cases[] = {
        {"MEM 0100"sv, "MEM 0100"sv, "MEM 0100"sv, "MEM 0100"sv},
        {""sv, ""sv, ""sv, ""sv},
        {"A\tB"sv, "A\tB"sv, "A\\x09B"sv, "A\\x09B"sv},
        {"\x1b[2J\r\n"sv, "\\x1b[2J\\x0d\\x0a"sv, "\\x1B[2J\\x0D\\x0A"sv, "\\x1B[2J\\x0D\\x0A"sv},
        {"\0x\x1f~ "sv, "\\x00x\\x1f~ "sv, "\\x00x\\x1F~ "sv, "\\x00x\\x1F~ "sv},
        {"C:\\x0D"sv, "C:\\x0D"sv, "C:\\x5Cx0D"sv, "C:\\x0D"sv},
        {"\x7f\x80\x9b"sv, "\\x7f\\x80\\x9b"sv, "\\x7F\\x80\\x9B"sv, "\x7f\x80\x9b"sv},
        {"caf\xe9 \xa0\xff"sv, "caf\xc3\xa9 \xc2\xa0\xc3\xbf"sv, "caf\\xE9 \\xA0\\xFF"sv, "caf\xe9 \xa0\xff"sv},
        {"\x07\xe9\r"sv, "\\x07\xc3\xa9\\x0d"sv, "\\x07\\xE9\\x0D"sv, "\\x07\xe9\\x0D"sv},
    };
    for (const auto &c : cases) {
        const std::string bytes(c.bytes);
        SCOPED_TRACE(std::string(c.capture));
        EXPECT_EQ(common::visibleBytes(bytes), c.terminal);
        EXPECT_EQ(console::escapeCaptureText(bytes), c.capture);
        // The log holds terminal bytes as Latin-1 text.
        const QString shown = console::visibleLogText(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
        EXPECT_EQ(shown, QString::fromLatin1(c.log.data(), qsizetype(c.log.size())));
    }
}

// The log also shows what the operator typed, which need not be Latin-1.
TEST(ShownBytes, TheLogKeepsCharactersBeyondLatin1) {
    EXPECT_EQ(console::visibleLogText(QStringLiteral("\u20ac 5\u00b0\r\u2192")), QStringLiteral("\u20ac 5\u00b0\\x0D\u2192"));
    EXPECT_EQ(console::visibleLogText(QStringLiteral("\u0416\u00e9")), QStringLiteral("\u0416\u00e9"));
}

} // namespace
