// The frame codec of the real line: the check sum, frames cut anywhere, noise, false
// lengths, and messages of several frames with one lost or repeated.
#include "simulator/wire.h"

#include <gtest/gtest.h>

using namespace ostrelsim::wire;

namespace {

std::vector<Frame> readAll(Reader &reader) {
    std::vector<Frame> out;
    while (auto f = reader.next())
        out.push_back(*f);
    return out;
}

} // namespace

TEST(Wire, CheckSumIsCrc16CcittFalse) {
    // The published check value of CRC-16/CCITT-FALSE, and that of no bytes at all.
    EXPECT_EQ(crc16("123456789"), 0x29B1);
    EXPECT_EQ(crc16(""), 0xFFFF);
}

TEST(Wire, FramesSurviveAnySplitAndNoiseBetweenThem) {
    const std::string payload("A\0\x01\xFF z", 6);
    const std::string one = encode({7, 3, 0x40, payload});
    ASSERT_EQ(one.size(), payload.size() + FrameOverhead);
    EXPECT_EQ(static_cast<unsigned char>(one[0]), Soh);
    EXPECT_EQ(static_cast<unsigned char>(one[4]), payload.size());
    const std::string two = encode({8, 4, 0, "second"});
    const std::string noise = "\x55\x01\x02zz"; // a SOH that starts no frame among it
    const std::string stream = noise + one + noise + two;
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Reader reader;
        reader.feed(std::string_view(stream).substr(0, cut));
        std::vector<Frame> frames = readAll(reader);
        reader.feed(std::string_view(stream).substr(cut));
        for (Frame &f : readAll(reader))
            frames.push_back(f);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].address, 7);
        EXPECT_EQ(frames[0].sequence, 3);
        EXPECT_EQ(frames[0].kind, 0x40);
        EXPECT_EQ(frames[0].payload, payload);
        EXPECT_EQ(frames[1].payload, "second");
        EXPECT_GE(reader.rejected(), 2 * noise.size() - 2) << "the noise is counted";
    }
}

TEST(Wire, DamagedFramesAreDroppedAndTheNextOneIsFound) {
    // Address and sequence hold no SOH byte, so the reader's search for the next frame
    // meets none inside the damaged one.
    const std::string good = encode({0x11, 0x22, 0, "hello"});
    struct Case {
        const char *what;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[6] ^= 0x20;
    std::string badCheck = good;
    badCheck.back() ^= 1;
    std::string tooLong = good;
    tooLong[4] = static_cast<char>(MaxPayload + 1);
    std::string shortLength = good;
    shortLength[4] = 2;
    const Case cases[] = {{"a payload byte changed", flipped},
                          {"the check changed", badCheck},
                          {"a length above the largest payload", tooLong},
                          {"a length shorter than the payload", shortLength}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reader reader;
        reader.feed(c.bytes + encode({0x12, 0x23, 0, "after"}));
        const std::vector<Frame> frames = readAll(reader);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, "after");
        EXPECT_GT(reader.rejected(), 0u);
    }
    // The payload is cut to the largest a frame holds.
    EXPECT_EQ(encode({1, 1, 0, std::string(MaxPayload + 10, 'x')}).size(), MaxPayload + FrameOverhead);
}

TEST(Wire, MessagesOfSeveralFramesJoinOnlyWhenWhole) {
    std::string payload;
    for (int i = 0; i < 3 * 240 + 17; ++i)
        payload += static_cast<char>(i * 7);
    const std::vector<std::string> frames = encodeMessage(5, 9, 0, payload);
    ASSERT_EQ(frames.size(), 4u);
    const auto join = [](const std::vector<std::string> &sent) {
        Reader reader;
        Assembler assembler;
        std::vector<std::string> whole;
        for (const std::string &bytes : sent) {
            reader.feed(bytes);
            while (auto f = reader.next())
                if (auto message = assembler.add(*f))
                    whole.push_back(*message);
        }
        return whole;
    };
    EXPECT_EQ(join(frames), std::vector<std::string>{payload});
    EXPECT_TRUE(join({frames[0], frames[1], frames[3]}).empty()) << "a frame lost";
    EXPECT_TRUE(join({frames[0], frames[1], frames[1], frames[2], frames[3]}).empty()) << "a frame repeated";
    EXPECT_TRUE(join({frames[1], frames[2], frames[3]}).empty()) << "the first frame lost";
    // After a broken message the next one arrives whole.
    EXPECT_EQ(join({frames[0], frames[2], frames[0], frames[1], frames[2], frames[3]}),
              std::vector<std::string>{payload});
    // An empty message is one frame.
    EXPECT_EQ(join(encodeMessage(5, 10, 0, "")), std::vector<std::string>{""});
}
