// The bindings: missing functions and missing library files answer -1, and reply texts are
// read only within their buffers.
#include "linklibs/binding.h"

#include <gtest/gtest.h>

using linklibs::bufferText;
using linklibs::makeBuffer;

namespace {

class BindingTest : public ::testing::Test {
protected:
    void TearDown() override {
        d.library().reopenAs("");
        v.library().reopenAs("");
    }
    linklibs::Dorvc &d = linklibs::Dorvc::instance();
    linklibs::Vel58c &v = linklibs::Vel58c::instance();
};

} // namespace

TEST_F(BindingTest, FunctionTheLibraryLacksAnswersMinusOne) {
    // Each stand-in lacks every function of the other library.
    d.library().reopenAs("libvel58c.so");
    v.library().reopenAs("libdorvc.so");
    ASSERT_TRUE(d.available());
    ASSERT_TRUE(v.available());
    std::string buf = makeBuffer(130, '-');
    EXPECT_EQ(d.InitCOMM(1, 3, 9600, 0), -1);
    EXPECT_EQ(d.SendCommand("DIR", buf.data()), -1);
    EXPECT_EQ(d.GetDorvcVersion(buf.data()), -1);
    d.SetKeyRec(1); // a function without result does nothing
    EXPECT_EQ(buf, makeBuffer(130, '-'));
    EXPECT_EQ(v.PollTerm(1, buf.data()), -1);
    EXPECT_EQ(v.RetryNum(), -1);

    // Functions bound before a reopen are bound again afterwards.
    d.library().reopenAs("");
    v.library().reopenAs("");
    std::string version = makeBuffer(16, '-');
    EXPECT_EQ(d.GetDorvcVersion(version.data()), 0);
    EXPECT_NE(bufferText(version), std::string(16, '-'));
    EXPECT_NE(v.RetryNum(), -1);
}

TEST_F(BindingTest, MissingLibraryFileAnswersMinusOne) {
    std::string version = makeBuffer(16, '-');
    ASSERT_EQ(d.GetDorvcVersion(version.data()), 0); // bound to the real file first
    d.library().reopenAs("/nonexistent/libdorvc.so");
    v.library().reopenAs("/nonexistent/libvel58c.so");
    EXPECT_FALSE(d.available());
    EXPECT_FALSE(v.available());
    version = makeBuffer(16, '-');
    EXPECT_EQ(d.GetDorvcVersion(version.data()), -1);
    EXPECT_EQ(version, makeBuffer(16, '-'));
    EXPECT_EQ(d.ExitCOMM(), -1);
    d.EnableMeter(-1);
    std::string msg = "x";
    EXPECT_EQ(v.SendMsg(1, msg.data()), -1);

    d.library().reopenAs("");
    EXPECT_TRUE(d.available());
    EXPECT_EQ(d.GetDorvcVersion(version.data()), 0);
    EXPECT_EQ(d.library().unavailableReason(), "");
}

TEST_F(BindingTest, AnUnavailableLibraryTellsWhereItWasLookedForAndWhy) {
    d.library().reopenAs("libnothing-here.so");
    EXPECT_FALSE(d.available());
    EXPECT_EQ(d.library().unavailableReason(),
              "libnothing-here.so is neither in " + linklibs::programFolder() +
                  " nor on the library search path (libnothing-here.so: cannot open shared object file: No such "
                  "file or directory)");
    EXPECT_EQ(d.library().loadFailure(), "") << "nothing was found that failed to load";
}

TEST(BufferText, EndsAtTheFirstZeroWithinTheBuffer) {
    std::string noZero(8, 'x');
    std::string_view all = bufferText(noZero);
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(all.data(), noZero.data());
    EXPECT_EQ(bufferText(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(bufferText(std::string("\0ab", 3)), "");
    EXPECT_EQ(bufferText(std::string()), "");

    std::string buf = makeBuffer(130, '-');
    ASSERT_EQ(buf.size(), 131u);
    EXPECT_EQ(buf[130], '\0');
    EXPECT_EQ(bufferText(buf), std::string(130, '-'));
}
