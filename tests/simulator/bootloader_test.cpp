// The simulated terminal's boot loader and flash: what a console must send, in which order,
// for a firmware image to reach the terminal.
#include "simtest.h"
#include "flashstate.h"

using namespace simtest;

namespace {

using testsupport::FlashState;
FlashState flashOf(int32_t address = 0) { return testsupport::flashOf(address); }

// Every test begins on an open line with the firmware running; getting into the boot loader is
// left to the test, through enter.
class BootLoader : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        open();
    }
    // The fixed commands with a start page code, then the restart.
    std::string enter(int startCode) {
        // Only the first 8 characters are compared, since the byte's value follows them. The
        // restart's reply is returned unchecked, so each test decides whether "!BOOT" is what it
        // expects.
        EXPECT_EQ(send("@MEM 667B 05").substr(0, 8), "MEM 667B");
        EXPECT_EQ(send("@CFG 00 0"), "CFG 00 0");
        send("@CFG 88 " + std::to_string(startCode));
        return send("%%");
    }
    std::string reboot() {
        // Parameter 88 has to be 0 first: in the boot loader a restart is refused while it still
        // names a start page. Even then the restart fails if an erased page was left blank.
        EXPECT_EQ(send("CFG 88 0"), "CFG 88 0");
        return send("%%");
    }
    TempDir dir;
};

TEST_F(BootLoader, StartsOnlyWithTheBootRequestAndAStartPage) {
    EXPECT_EQ(flashOf().firmware, "1.0");
    EXPECT_EQ(send("VER"), "VER 1.0");
    EXPECT_EQ(send("%%"), "!RUN") << "a restart without the boot request runs the firmware";
    EXPECT_EQ(send("@CFG 88 5"), "CFG 88 5");
    EXPECT_EQ(send("%%"), "!RUN") << "no boot request in 667B";
    EXPECT_EQ(send("@MEM 667B 05").substr(0, 8), "MEM 667B");
    EXPECT_EQ(send("CFG 88 6"), "CFG 88 6");
    EXPECT_EQ(send("%%"), "!RUN") << "6 is no page code";
    EXPECT_EQ(flashOf().mode, 0);

    EXPECT_EQ(enter(5), "!BOOT");
    EXPECT_EQ(flashOf().mode, 1);
    // In the reply "MEM 667B 00" the value starts at position 9, after the 8 characters compared
    // elsewhere and a blank. The request is used up, so entering again needs it written again.
    EXPECT_EQ(send("MEM 667B").substr(9, 2), "00") << "the boot loader takes the request";
    for (const char *refused : {"DIR", "VER", "TYPE HELLO"}) {
        EXPECT_EQ(send(refused), "<-1>") << refused;
        EXPECT_EQ(lastError(), 9);
    }
    std::string list = linklibs::makeBuffer(8192, ' ');
    EXPECT_EQ(d.ListFiles("", list.data()), -1);
    EXPECT_EQ(send("ECHO still here"), "still here");
    // Nothing erased, nothing written: the terminal may leave once parameter 88 is back at 0.
    EXPECT_EQ(send("%%"), "<-1>");
    EXPECT_EQ(lastError(), 9);
    EXPECT_EQ(reboot(), "!RUN");
    EXPECT_EQ(flashOf().firmware, "1.0");
}

TEST_F(BootLoader, ErasedPagesTakeTheImageAndTheRestartRunsIt) {
    ASSERT_EQ(enter(5), "!BOOT");
    EXPECT_EQ(send("%%F1100"), "ERASE 1100 OK");
    EXPECT_EQ(send("%%F00000010"), "ERASE 00000010 OK");
    // Bit n stands for page n. The first two digits both belong to page 0 and each later digit to
    // the next page, so "1100" gives bit 0 and the seventh digit of "00000010" gives bit 5.
    EXPECT_EQ(flashOf().erased, 0b0100001u);
    for (const char *bad : {"%%F000", "%%F0000", "%%F1121", "%%F000000000"})
        EXPECT_EQ(send(bad), "<-1>") << bad;

    const std::string image = dir.write("fw.xbh", "@VER 2.10\r\n@05:1000\r\n:10AA\r\n\r\n@15:2000\r\n");
    // The result counts the lines that are not empty: five lines with one blank make 4. The marks
    // @05 and @15 fall in pages 0 and 5, the two erased above.
    EXPECT_EQ(d.SendPrg(image.c_str()), 4);
    FlashState s = flashOf();
    EXPECT_EQ(s.written, 0b0100001u);
    EXPECT_EQ(s.firmware, "1.0") << "the new firmware runs after the restart";
    // Flash takes a write only where it is blank.
    EXPECT_EQ(d.SendPrg(image.c_str()), -1);
    EXPECT_EQ(lastError(), 4);

    EXPECT_EQ(send("%%"), "<-1>") << "parameter 88 still names the start page";
    EXPECT_EQ(reboot(), "!RUN");
    EXPECT_EQ(flashOf().firmware, "2.10");
    EXPECT_EQ(send("VER"), "VER 2.10");
    EXPECT_EQ(send("DIR B:"), "B: CFGS DATA LOG");
}

TEST_F(BootLoader, ImageForAPageNotErasedWritesNothingAndTheOldFirmwareStays) {
    ASSERT_EQ(enter(5), "!BOOT");
    ASSERT_EQ(send("%%F1100"), "ERASE 1100 OK");
    const std::string image = dir.write("fw.xbh", "@VER 3.0\n@05 data\n@11 data\n");
    // Page 0 is blank and could take the @05 line, but @11 lies in a page that was not erased. The
    // image is refused as a whole, so written stays 0.
    EXPECT_EQ(d.SendPrg(image.c_str()), -1);
    EXPECT_EQ(lastError(), 4);
    EXPECT_EQ(flashOf().written, 0u);
    // Page 0 is blank: the terminal stays in its boot loader.
    EXPECT_EQ(reboot(), "<-1>");
    EXPECT_EQ(flashOf().mode, 1);
    EXPECT_EQ(flashOf().firmware, "1.0");
}

TEST_F(BootLoader, OnePageStartReachesOnlyThatPage) {
    // Start code 15 opens page 5 alone, whereas code 5 let both page 0 and page 5 be erased.
    ASSERT_EQ(enter(15), "!BOOT");
    EXPECT_EQ(send("%%F1100"), "<-1>");
    EXPECT_EQ(send("%%F000001"), "<-1>") << "page 4 is not the start page";
    EXPECT_EQ(flashOf().erased, 0u);
    EXPECT_EQ(send("%%F00000010"), "ERASE 00000010 OK");
    // The version line may also come after the data; both lines count, giving 2.
    EXPECT_EQ(d.SendPrg(dir.write("p5.xbh", "@15 data\n@VER 2.5\n").c_str()), 2);
    EXPECT_EQ(reboot(), "!RUN");
    EXPECT_EQ(flashOf().firmware, "2.5");
}

TEST_F(BootLoader, OutsideTheBootLoaderAnImageIsARamCardProgram) {
    const std::string image = dir.write("fw.xbh", "@VER 9.9\n@05 data\n\n@07 data\n");
    EXPECT_EQ(d.SendPrg(image.c_str()), 3);
    // Erasing is refused here with error 12, while commands refused inside the boot loader leave
    // error 9.
    EXPECT_EQ(send("%%F1100"), "<-1>");
    EXPECT_EQ(lastError(), 12);
    FlashState s = flashOf();
    EXPECT_EQ(s.firmware, "1.0");
    EXPECT_EQ(s.written, 0u);
    EXPECT_EQ(d.SendPrg(dir.file("missing.xbh").c_str()), -1);
    EXPECT_EQ(ostrelsim_flash(99, nullptr, 0, nullptr, nullptr), -1);
}

} // namespace
