// Rules of the simulated line that other tests pass over: what a message longer than one
// frame costs on the wire, and the parameter file that the far end keeps to itself.
#include "simtest.h"

#include "simulator/linetime.h"
#include "simulator/wire.h"

using namespace simtest;

namespace {

// The bytes the frames of one message carry, as the wire encodes them.
size_t bytesOnTheWire(size_t payload) {
    size_t total = 0;
    for (const std::string &frame : ostrelsim::wire::encodeMessage(1, 0, 0, std::string(payload, 'x')))
        total += frame.size();
    return total;
}

} // namespace

TEST(FramedLineTime, AMessageCostsTheBytesOfAllItsFrames) {
    // Around the size of one frame's payload and of several: each frame brings its header
    // and check, and the message its own check.
    for (size_t payload : {size_t{0}, size_t{1}, size_t{235}, size_t{236}, size_t{237}, size_t{240}, size_t{241},
                           size_t{476}, size_t{477}, size_t{1000}, size_t{4096}}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(ostrelsim::framedBytes(payload), bytesOnTheWire(payload));
    }
    // The fixed figures: header 9, check 2, 240 bytes of payload a frame, 4 of message check.
    EXPECT_EQ(ostrelsim::framedBytes(10), 10u + 4 + 11);
    EXPECT_EQ(ostrelsim::framedBytes(600), 600u + 4 + 3 * 11);
}

TEST_F(SimTest, TheParameterFileCanBeNeitherWrittenNorDeleted) {
    open();
    TempDir dir;
    const std::string pc = dir.file("params.txt");
    std::ofstream(pc) << "Par  1=0\r\n";
    std::string before = linklibs::makeBuffer(2048, ' ');
    ASSERT_GT(d.ViewFile("CFGS", before.data(), 2048), 0);

    // In any case of letters and on any drive.
    for (const char *name : {"CFGS", "cfgs", "A:CFGS", "b:Cfgs", "C:CFGS"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(d.SendFile(pc.c_str(), name, 0, 0), -1);
        EXPECT_EQ(lastError(), 4) << "a bad argument";
        EXPECT_EQ(d.DeleFile(name), -1);
        EXPECT_EQ(lastError(), 4);
        EXPECT_EQ(send(std::string("DEL ") + name), "<-1>");
    }
    std::string after = linklibs::makeBuffer(2048, ' ');
    ASSERT_GT(d.ViewFile("CFGS", after.data(), 2048), 0);
    EXPECT_EQ(after, before) << "the parameters are as they were";
    for (const char *drive : {"A:", "B:", "C:"})
        EXPECT_EQ(send(std::string("DIR ") + drive + "CFGS"), std::string(drive) + " CFGS") << drive;
}
