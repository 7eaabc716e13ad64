// The frame codec of the real line: the check sums, frames cut anywhere, noise, false
// lengths, and messages of several frames with some lost, repeated or sent again.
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

TEST(Wire, CheckSumsAreCrc16CcittFalseAndCrc32) {
    // The published check values of CRC-16/CCITT-FALSE and CRC-32, and those of no bytes.
    EXPECT_EQ(crc16("123456789"), 0x29B1);
    EXPECT_EQ(crc16(""), 0xFFFF);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

TEST(Wire, FramesSurviveAnySplitAndNoiseBetweenThem) {
    const std::string payload("A\0\x01\xFF z", 6);
    const std::string one = encode({7, 3, 0x40, payload});
    ASSERT_EQ(one.size(), payload.size() + FrameOverhead);
    EXPECT_EQ(static_cast<unsigned char>(one[0]), Soh);
    EXPECT_EQ(static_cast<unsigned char>(one[LengthAt]), payload.size());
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
        EXPECT_EQ(frames[0].kind, 0x40 | Kind);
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
    flipped[HeaderBytes + 1] ^= 0x20;
    std::string badCheck = good;
    badCheck.back() ^= 1;
    std::string tooLong = good;
    tooLong[LengthAt] = static_cast<char>(MaxPayload + 1);
    std::string shortLength = good;
    shortLength[LengthAt] = 2;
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
    ASSERT_EQ(frames.size(), 4u) << "the message's own check makes it 4 bytes longer";
    // How many times the message came out whole (-1: something else came out).
    const auto join = [&payload](const std::vector<std::string> &sent, size_t limit = MaxMessage) {
        Reader reader;
        Assembler assembler(limit);
        int whole = 0;
        for (const std::string &bytes : sent) {
            reader.feed(bytes);
            while (auto f = reader.next())
                if (auto message = assembler.add(*f).whole)
                    whole = *message == payload && whole >= 0 ? whole + 1 : -1;
        }
        return whole;
    };
    const int once = 1;
    EXPECT_EQ(join(frames), once);
    EXPECT_EQ(join({frames[0], frames[1], frames[3]}), 0) << "a frame lost";
    EXPECT_EQ(join({frames[1], frames[2], frames[3]}), 0) << "the first frame lost";
    // Repeated or out of their order (datagrams duplicated and overtaking each other), the
    // frames go to their places.
    EXPECT_EQ(join({frames[0], frames[1], frames[1], frames[2], frames[3]}), once) << "a frame repeated";
    EXPECT_EQ(join({frames[0], frames[2], frames[1], frames[3]}), once) << "two frames swapped";
    EXPECT_EQ(join({frames[3], frames[2], frames[1], frames[0]}), once) << "all backwards";
    // Sent again, a message is made whole from what each sending brought.
    EXPECT_EQ(join({frames[0], frames[2], frames[0], frames[1], frames[2], frames[3]}), once);
    EXPECT_EQ(join({frames[0], frames[1], frames[3], frames[0], frames[2], frames[3]}), once);
    EXPECT_EQ(join({frames[1], frames[2], frames[3], frames[0], frames[3]}), once) << "the first frame from a later sending";
    // The first sending loses its first and last frames, the next one arrives whole: the
    // message is whole at the end of that next sending.
    const std::vector<std::string> again = encodeMessage(5, 9, 0, payload, 1);
    EXPECT_EQ(join({frames[1], frames[2], again[0], again[1], again[2], again[3]}), once);
    // Whole again at the last frame of each later sending (its answer may have been lost),
    // but not at a repetition within one sending.
    EXPECT_EQ(join({frames[0], frames[1], frames[2], frames[3], again[0], again[1], again[3]}), 2);
    EXPECT_EQ(join({frames[0], frames[1], frames[2], frames[3], frames[3], frames[2], frames[3]}), once);
    // Longer than the limit: dropped.
    EXPECT_EQ(join(frames, payload.size()), 0);
    EXPECT_EQ(join(frames, payload.size() + 4), once);
    // A long run of the same bytes: its frames look alike, but each goes to its own place.
    const std::string run = "HEADER" + std::string(70 * 240, 'x');
    const std::vector<std::string> alike = encodeMessage(5, 11, 0, run);
    std::vector<std::string> lossy(alike.begin(), alike.end() - 1); // the last frame lost
    lossy.insert(lossy.end(), alike.begin(), alike.end());
    // More than 64 frames, one in 20 swapped with the next and one in 20 twice: a relay
    // that reorders and duplicates datagrams.
    std::vector<std::string> shuffled;
    for (size_t i = 0; i < alike.size(); ++i) {
        if (i % 20 == 5 && i + 1 < alike.size()) {
            shuffled.insert(shuffled.end(), {alike[i + 1], alike[i]});
            ++i;
        } else {
            shuffled.push_back(alike[i]);
        }
        if (i % 20 == 11)
            shuffled.push_back(alike[i]);
    }
    for (const auto &sent : {alike, lossy, shuffled}) {
        Reader r;
        Assembler assembler;
        int whole = 0;
        for (const std::string &bytes : sent) {
            r.feed(bytes);
            while (auto f = r.next())
                if (auto message = assembler.add(*f).whole)
                    whole += *message == run ? 1 : 100;
        }
        EXPECT_EQ(whole, 1);
    }
    // An empty message is one frame.
    Reader reader;
    reader.feed(encodeMessage(5, 10, 0, "")[0]);
    EXPECT_EQ(Assembler().add(*reader.next()).whole, std::optional<std::string>(""));
}

TEST(Wire, AMessageFailingItsOwnCheckIsDropped) {
    const std::vector<std::string> good = encodeMessage(5, 9, 0, "hello");
    ASSERT_EQ(good.size(), 1u);
    Reader reader;
    reader.feed(good[0]);
    Frame f = *reader.next();
    f.payload[1] ^= 0x01; // a frame check made anew over a changed byte
    Assembler assembler;
    const Assembler::Added bad = assembler.add(f);
    EXPECT_FALSE(bad.whole);
    EXPECT_TRUE(bad.bad);
    reader.feed(good[0]);
    EXPECT_EQ(assembler.add(*reader.next()).whole, std::optional<std::string>("hello"));
}
