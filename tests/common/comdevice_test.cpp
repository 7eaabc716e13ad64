/*
 * Checks how a COM port number is mapped to a device path: an environment variable for the port
 * wins over a path chosen at run time, and without either there is no device. The mapping is
 * process-wide state, so leftovers from one case would change the next one's results.
 */
#include "common/comdevice.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace common;

namespace {

// Each case starts and ends with no mapping of COM 5 and COM 6 in the process.
class ComDevice : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Both sources have to go: unsetting the variable alone would leave an earlier choice in
    // force, and an empty path is what withdraws a choice.
    static void clear() {
        for (int n : {5, 6}) {
            unsetenv(("MOXTREL_COM" + std::to_string(n)).c_str());
            chooseComDevice(n, {});
        }
    }
};

TEST_F(ComDevice, TheOverrideBeatsTheChoiceAndAChoiceStandsForItsPortOnly) {
    EXPECT_EQ(comDeviceOf(5), std::nullopt);
    chooseComDevice(5, "/dev/serial/by-id/usb-A");
    EXPECT_EQ(comDeviceOf(5), "/dev/serial/by-id/usb-A");
    EXPECT_EQ(comDeviceOf(6), std::nullopt);
    setenv("MOXTREL_COM5", "/tmp/line", 1);
    EXPECT_EQ(comDeviceOf(5), "/tmp/line");
    unsetenv("MOXTREL_COM5");
    EXPECT_EQ(comDeviceOf(5), "/dev/serial/by-id/usb-A");
    chooseComDevice(5, {});
    EXPECT_EQ(comDeviceOf(5), std::nullopt);
    // A port out of range has no device, whatever is set.
    chooseComDevice(0, "/dev/ttyUSB0");
    chooseComDevice(256, "/dev/ttyUSB0");
    EXPECT_EQ(comDeviceOf(0), std::nullopt);
    EXPECT_EQ(comDeviceOf(256), std::nullopt);
}

TEST_F(ComDevice, OnlyPlainDevicePathsAreChosen) {
    struct Case {
        const char *path;
        bool usable;
    } cases[] = {
        {"/dev/ttyUSB0", true},         {"/dev/serial/by-id/usb-FTDI_A-if00-port0", true},
        {"/dev/pts/3", true},           {"dev/ttyUSB0", false},
        {"", false},                    {"/dev/tty\nUSB0", false},
        {"/dev/tty\rUSB0", false},      {"/dev/\x01x", false},
        {"/dev/\x7fx", false},          {"/dev/../etc/passwd", false},
        {"/dev/./ttyS0", false},        {"/dev/..x", true},
        {"/dev/serial/by-id/..", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isDevicePath(c.path), c.usable) << c.path;
        // Port 6 is not reset between rows, so a refused path must also drop the earlier choice:
        // "dev/ttyUSB0" follows the accepted "/dev/pts/3" and still leaves no device.
        chooseComDevice(6, c.path);
        EXPECT_EQ(comDeviceOf(6).has_value(), c.usable) << c.path;
    }
    // The limit is 1024 characters with the slash counted: 1 + 1024 is refused, 1 + 1023 passes.
    EXPECT_FALSE(isDevicePath("/" + std::string(1024, 'a')));
    EXPECT_TRUE(isDevicePath("/" + std::string(1023, 'a')));
}

} // namespace
