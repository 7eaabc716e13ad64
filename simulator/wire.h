// The framed protocol between the stand-in libraries and a terminal (simulator/README.md).
//
// A frame: SOH, address, sequence, kind, payload length, payload, CRC-16 (high byte first)
// over everything from the address to the payload's end. A message longer than one frame
// goes as several frames of one sequence number, numbered in the low bits of the kind, each
// but the last with the More bit set.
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

// Joins the frames of one message; a missing or repeated frame drops the message.
class Assembler {
public:
    // The whole payload once its last frame is in.
    std::optional<std::string> add(const Frame &frame);
    void reset();

private:
    std::string parts_;
    uint8_t sequence_ = 0;
    uint8_t expected_ = 0;
    bool active_ = false;
};

} // namespace ostrelsim::wire
