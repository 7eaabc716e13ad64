/*
 * Checks the table between speed indexes and baud rates in both directions, including values
 * outside it.
 */
#include "common/linespeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(LineSpeeds, IndexesZeroToThreeStandForTheFourBaudRates) {
    const struct {
        int index;
        int32_t baud;
    } speeds[] = {{0, 57600}, {1, 38400}, {2, 19200}, {3, 9600}};
    for (const auto &s : speeds) {
        EXPECT_EQ(common::lineSpeed(s.index), s.baud) << s.index;
        EXPECT_EQ(common::lineSpeedIndex(s.baud), s.index) << s.baud;
    }
    for (int index : {-1, 4, 100})
        EXPECT_EQ(common::lineSpeed(index), 0) << index;
    // A missing baud rate gives -1 and not 0, because 0 is itself the index of 57600.
    for (int32_t baud : {0, 4800, 2400, 115200, 576, -57600})
        EXPECT_EQ(common::lineSpeedIndex(baud), -1) << baud;
}

} // namespace
