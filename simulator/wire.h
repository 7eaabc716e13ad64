// The framed protocol between the stand-in libraries and a terminal (simulator/README.md).
//
// A frame: SOH, address, sequence, kind, payload length, payload, CRC-16 (high byte first)
// over everything from the address to the payload's end. A message longer than one frame
// goes as several frames of one sequence number, numbered in the low bits of the kind, each
// but the last with the More bit set and a full payload. A message ends with the CRC-32 of
// its bytes, so that frames put together in the wrong place never pass for a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelsim::wire {

constexpr uint8_t Soh = 0x01;
constexpr size_t HeaderBytes = 5; // SOH, address, sequence, kind, length
constexpr size_t CheckBytes = 2;
constexpr size_t FrameOverhead = HeaderBytes + CheckBytes;
constexpr size_t MaxPayload = 240;
constexpr uint8_t More = 0x80; // in the kind: more frames of this message follow
constexpr uint8_t Reply = 0x40; // in the kind: an answer from the terminal
constexpr uint8_t FragmentMask = 0x3F; // in the kind: the frame's place in its message, modulo 64
constexpr size_t MaxMessage = 4 * 1024 * 1024;

uint16_t crc16(std::string_view bytes);

struct Frame {
    uint8_t address = 0;
    uint8_t sequence = 0;
    uint8_t kind = 0;
    std::string payload;
};

// The frame's bytes on the wire; the payload is cut to MaxPayload.
std::string encode(const Frame &frame);

// A whole message as frames: the payload split into MaxPayload pieces.
std::vector<std::string> encodeMessage(uint8_t address, uint8_t sequence, uint8_t kind, std::string_view payload);

// Takes frames out of a byte stream. Bytes before a SOH, and frames whose check fails, are
// dropped (counted); a frame is given once all its bytes have arrived.
class Reader {
public:
    void feed(std::string_view bytes);
    std::optional<Frame> next();
    size_t rejected() const { return rejected_; }
    void clear() { buffer_.clear(); }

private:
    std::string buffer_;
    size_t rejected_ = 0;
};

// Joins the frames of one message. A message may come several times (its request was sent
// again): a frame lost in one sending is taken from the next. A frame that contradicts what
// is held (another message after all) starts the message afresh; so does one that would
// make it longer than the limit.
class Assembler {
public:
    Assembler() = default;
    explicit Assembler(size_t limit) : limit_(limit) {}

    struct Added {
        std::optional<std::string> whole; // the message, once every frame is in and it checks,
                                          // and again at the end of each later sending of it
        size_t fresh = 0;                 // payload bytes this frame added
        bool gaps = false;                // its last frame is in, others are still missing
        bool bad = false;                 // dropped: whole but failing its check, or too long
    };
    Added add(const Frame &frame);
    // The frames that follow are a new sending of the message, from its first frame.
    void restart() {
        cursor_ = 0;
        given_ = false;
    }
    void reset();
    // Payload bytes it holds at most.
    size_t held() const { return count_ * MaxPayload; }

private:
    void store(size_t index, const Frame &frame, Added &out);

    size_t limit_ = MaxMessage;
    std::vector<std::string> parts_;
    std::vector<bool> have_;
    size_t count_ = 0; // frames held
    size_t total_ = 0; // frames of the message, once its last one has come
    size_t cursor_ = 0; // where the next frame of this sending goes
    uint8_t sequence_ = 0;
    bool active_ = false;
    bool given_ = false; // given whole in the sending under way
};

uint32_t crc32(std::string_view bytes);

} // namespace ostrelsim::wire
