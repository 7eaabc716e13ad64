// The simulated line for one test: the built-in world answering at once from the test's
// start, and put back when the test goes, so no test leaves its world, failures or time to
// the next.
#pragma once

#include "simulator/ostrelsim.h"

namespace testsupport {

class FreshSimLine {
public:
    FreshSimLine() {
        ostrelsim_reset();
        ostrelsim_set_timing(0); // a test that wants the line's time switches it on
    }
    FreshSimLine(const FreshSimLine &) = delete;
    FreshSimLine &operator=(const FreshSimLine &) = delete;
    ~FreshSimLine() { ostrelsim_reset(); }
};

} // namespace testsupport
