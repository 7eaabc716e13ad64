// The bindings: missing functions and missing library files answer -1, and reply texts are
// read only within their buffers.
#include "linklibs/binding.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using linklibs::bufferText;
using linklibs::makeBuffer;

namespace {

// Both bindings are references to process-wide instances, so a library name set in one test would
// still hold in the next. TearDown therefore reopens both, also when an assertion ended the test
// early.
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
    // The files do open here, so each -1 below comes from the missing function and not from a
    // missing library.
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
    // The buffer went in as sixteen dashes, so any other text shows that the function bound again
    // and wrote its reply.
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
    EXPECT_EQ(bufferText(std::string_view("OK\0---", 6)), "OK");
    EXPECT_EQ(bufferText(std::string("\0ab", 3)), "");
    EXPECT_EQ(bufferText(std::string()), "");

    std::string buf = makeBuffer(130, '-');
    ASSERT_EQ(buf.size(), 131u);
    EXPECT_EQ(buf[130], '\0');
    EXPECT_EQ(bufferText(buf), std::string(130, '-'));
}

namespace {

// Runs each call at once on the caller's thread and keeps what it was told.
class RecordingRunner : public linklibs::CallRunner {
public:
    void run(const linklibs::CallInfo &call, const std::function<void()> &work) override {
        calls.push_back(call);
        work();
    }
    std::vector<linklibs::CallInfo> calls;
};

class RunnerTest : public BindingTest {
protected:
    void SetUp() override { previous = linklibs::setCallRunner(&runner); }
    void TearDown() override {
        linklibs::setCallRunner(previous);
        BindingTest::TearDown();
    }
    RecordingRunner runner;
    linklibs::CallRunner *previous = nullptr;
};

} // namespace

TEST_F(RunnerTest, CallsOfTheInstallingThreadGoThroughTheRunnerWithTheirResults) {
    std::string version = makeBuffer(16, '-');
    EXPECT_EQ(d.GetDorvcVersion(version.data()), 0);
    EXPECT_NE(bufferText(version), std::string(16, '-')) << "the runner's work wrote the caller's buffer";
    EXPECT_EQ(d.InitCOMM(1, 3, 9600, 0), 0x3F8) << "the result comes back through the runner";
    v.InitV58(1, 1, 254, 0);
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_STREQ(runner.calls[0].function, "GetDorvcVersion");
    EXPECT_EQ(runner.calls[2].library, linklibs::CallInfo::Library::Vel58c);

    // Another thread's calls (the control's polls) go straight in.
    std::thread other([&] { v.ResetV58(); });
    other.join();
    EXPECT_EQ(runner.calls.size(), 3u);
    d.ExitCOMM();
}

TEST_F(RunnerTest, OnlyFileOperationsNameTheirTextsToTheRunner) {
    std::string buffer = makeBuffer(130, '-');
    std::string list = makeBuffer(8192, ' ');
    d.SendFile("/tmp/pc file.txt", "DATA", 0, 0);
    d.RecvFile("DATA", "/tmp/back.txt");
    d.ListFiles("X*", list.data());
    d.SetPassword("secret");
    d.SendCommand("CFG 20 1", buffer.data());
    d.ViewFile("DATA", buffer.data(), 130);
    ASSERT_EQ(runner.calls.size(), 6u);
    using Files = std::vector<std::string>;
    EXPECT_EQ(runner.calls[0].files, (Files{"/tmp/pc file.txt", "DATA"}));
    EXPECT_EQ(runner.calls[1].files, (Files{"DATA", "/tmp/back.txt"}));
    EXPECT_EQ(runner.calls[2].files, (Files{"X*"})) << "the list buffer is not a name";
    EXPECT_EQ(runner.calls[3].files, Files{}) << "a password never reaches the runner";
    EXPECT_EQ(runner.calls[4].files, Files{});
    EXPECT_EQ(runner.calls[5].files, Files{"DATA"});
}

TEST_F(BindingTest, TransferProgressOnlyWhereTheLibraryTellsIt) {
    // The stand-in has the optional function: no transfer under way, nothing to tell.
    EXPECT_FALSE(d.transferProgress());
    d.library().reopenAs("libvel58c.so"); // a library without it
    EXPECT_FALSE(d.transferProgress());
}

TEST_F(BindingTest, ATransferIsStoppedOnlyWhereTheLibraryCanStopIt) {
    EXPECT_TRUE(d.canCancelTransfer());
    EXPECT_FALSE(d.cancelTransfer()) << "no transfer under way";
    d.library().reopenAs("libvel58c.so"); // a library without the function
    EXPECT_FALSE(d.canCancelTransfer());
    EXPECT_FALSE(d.cancelTransfer());
}

TEST_F(BindingTest, FunctionsAreBoundFromSeveralThreadsAtOnce) {
    // The session thread asks for the progress and the cancel while the worker makes its
    // calls: after the library reopens, each function is bound on whichever thread uses it
    // first, the others' bindings meanwhile (the thread sanitizer build runs this test).
    for (int round = 0; round < 20; ++round) {
        d.library().reopenAs("");
        ASSERT_TRUE(d.available());
        int sessionWrong = 0;
        std::thread session([&] {
            for (int i = 0; i < 20; ++i) {
                sessionWrong += d.canCancelTransfer() ? 0 : 1;
                sessionWrong += d.transferProgress() ? 1 : 0; // no transfer under way
            }
        });
        int workerWrong = 0;
        for (int i = 0; i < 20; ++i) {
            std::string version = makeBuffer(130, '-');
            workerWrong += d.GetDorvcVersion(version.data()) < 0 ? 1 : 0;
        }
        session.join();
        EXPECT_EQ(sessionWrong, 0) << "round " << round;
        EXPECT_EQ(workerWrong, 0) << "round " << round;
    }
}
