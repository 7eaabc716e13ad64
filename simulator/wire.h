// The framed protocol between the stand-in libraries and a terminal (simulator/README.md).
//
// A frame: SOH, address, sequence, kind, its place in the message and the message's frames
// (two bytes each), payload length, payload, CRC-16 (high byte first) over everything from
// the address to the payload's end. A message longer than one frame goes as several frames
// of one sequence number, each but the last with the More bit set and a full payload; the
// low bits of the kind number the sending. A message ends with the CRC-32 of its bytes, so
// that frames put together in the wrong place never pass for a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrelsim::wire {

constexpr uint8_t Soh = 0x01;
constexpr size_t HeaderBytes = 9; // SOH, address, sequence, kind, place (2), frames (2), length
constexpr size_t LengthAt = HeaderBytes - 1;
constexpr size_t CheckBytes = 2;
constexpr size_t FrameOverhead = HeaderBytes + CheckBytes;
constexpr size_t MaxPayload = 240;
constexpr uint8_t More = 0x80; // in the kind: more frames of this message follow
constexpr uint8_t Reply = 0x40; // in the kind: an answer from the terminal
constexpr uint8_t Kind = 0x20;        // in the kind, always: no kind byte reads as a SOH
constexpr uint8_t SendingMask = 0x1F; // in the kind: the sending of the message, modulo 32
// Places and counts are two bytes of 7 bits each, the high bit set: no header byte but the
// address and the sequence can read as a SOH, so the search for the next frame after a
// damaged one does not stop inside it.
constexpr size_t MaxFrames = 0x3FFF;
constexpr size_t MaxMessage = MaxFrames * MaxPayload;

uint16_t crc16(std::string_view bytes);

struct Frame {
    uint8_t address = 0;
    uint8_t sequence = 0;
    uint8_t kind = 0;
    std::string payload;
    uint16_t place = 0;  // in its message, from 0
    uint16_t frames = 1; // of its message: a message announces its size with its first frame heard
};

// The frame's bytes on the wire; the payload is cut to MaxPayload.
std::string encode(const Frame &frame);

// A whole message as frames: the payload split into MaxPayload pieces, the kind's low bits
// numbering the sending.
std::vector<std::string> encodeMessage(uint8_t address, uint8_t sequence, uint8_t kind, std::string_view payload,
                                       uint8_t sending = 0);
// The longest message the frame's count allows (its frames' payloads full).
inline size_t announcedBytes(const Frame &f) { return static_cast<size_t>(f.frames) * MaxPayload; }

// Takes frames out of a byte stream. Bytes before a SOH, and frames whose check fails, are
// dropped (counted); a frame is given once all its bytes have arrived.
class Reader {
public:
    void feed(std::string_view bytes);
    std::optional<Frame> next();
    size_t rejected() const { return rejected_; }
    void clear() { buffer_.clear(); }
    // The last bytes that came outside frames (a modem's result lines among them), taken.
    std::string takeNoise() { return std::exchange(noise_, std::string()); }

private:
    void noise(std::string_view bytes);

    std::string buffer_;
    std::string noise_;
    size_t rejected_ = 0;
};

// Joins the frames of one message by their places. A message may come several times (its
// request was sent again), its frames duplicated, reordered or lost: a frame lost in one
// sending is taken from another. A frame that contradicts what is held (another message
// after all) starts the message afresh; one that announces a message longer than the limit
// is dropped.
class Assembler {
public:
    Assembler() = default;
    explicit Assembler(size_t limit) : limit_(limit) {}

    struct Added {
        std::optional<std::string> whole; // the message, once every frame is in and it checks,
                                          // and again at the last frame of each later sending
        size_t fresh = 0;                 // payload bytes this frame added
        bool gaps = false;                // the last frame of a sending is in, others still missing
        bool bad = false;                 // dropped: whole but failing its check, or too long
        bool checkFailed = false;         // of those, whole but failing its check
        size_t announced = 0;             // the message's bytes at most, as its frames announce
    };
    Added add(const Frame &frame);
    void reset();
    // Payload bytes it holds at most.
    size_t held() const { return count_ * MaxPayload; }

private:
    void store(const Frame &frame, Added &out);

    size_t limit_ = MaxMessage;
    std::vector<std::string> parts_;
    std::vector<bool> have_;
    size_t count_ = 0; // frames held
    uint8_t sequence_ = 0;
    bool active_ = false;
    bool given_ = false;       // given whole at least once
    uint8_t givenSending_ = 0; // the sending it was last given in
    bool gapsTold_ = false;
    uint8_t gapsSending_ = 0;
};

uint32_t crc32(std::string_view bytes);

} // namespace ostrelsim::wire
