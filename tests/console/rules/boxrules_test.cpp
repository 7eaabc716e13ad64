// The number boxes' rules, from tables.
#include "rules/boxrules.h"

#include <gtest/gtest.h>

namespace {

// Modes 1, 3 and 8 raise a low address to 1, modes 4 and 6 to 0, and the top is 254. So -3 becomes
// 1 in mode 1 but 0 in mode 4, and corrected is set only when the value changed.
TEST(BoxRules, TypedAddressPerMode) {
    struct Case {
        int mode, typed, value;
        bool corrected;
    } cases[] = {{1, 0, 1, true},    {1, 255, 254, true}, {1, -3, 1, true},  {1, 7, 7, false},
                 {3, 0, 1, true},    {4, 0, 0, false},    {4, -3, 0, true},  {4, 255, 254, true},
                 {6, 0, 0, false},   {6, 254, 254, false}, {8, 0, 1, true}};
    for (const Case &c : cases) {
        const console::BoxValue v = console::typedAddress(c.typed, c.mode);
        EXPECT_EQ(v.value, c.value) << c.mode << " " << c.typed;
        EXPECT_EQ(v.corrected, c.corrected) << c.mode << " " << c.typed;
    }
}

// Below the low end the bar jumps to the top, 254 in mode 1 and 255 in modes 4 and 6. Past the top
// it returns to 1, even in mode 4 where a typed 0 is allowed.
TEST(BoxRules, AddressScrollBarWraps) {
    struct Case {
        int mode, value, after;
    } cases[] = {{1, 0, 254}, {1, 255, 1}, {1, 256, 1}, {1, 100, 100}, {4, 0, 255},
                 {4, 255, 255}, {4, 256, 1}, {6, 0, 255}, {6, 256, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(console::addressScrollValue(c.value, c.mode), c.after) << c.mode << " " << c.value;
}

TEST(BoxRules, CharacterCodeAndItsScrollBar) {
    struct Case {
        int typed, value;
        bool corrected;
    } cases[] = {{65, 65, false}, {300, 255, true}, {0, 1, true}, {255, 255, false}, {-1, 1, true}};
    for (const Case &c : cases) {
        const console::BoxValue v = console::typedCharacterCode(c.typed);
        EXPECT_EQ(v.value, c.value) << c.typed;
        EXPECT_EQ(v.corrected, c.corrected) << c.typed;
    }
    // The bar wraps from 0 to 256, one above the 255 that typing allows.
    EXPECT_EQ(console::characterScrollValue(257), 1);
    EXPECT_EQ(console::characterScrollValue(0), 256);
    EXPECT_EQ(console::characterScrollValue(191), 191);
}

} // namespace
