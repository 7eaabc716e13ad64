/*
 * Packs messages into checked frames and recovers them from a byte stream that may break anywhere
 * or carry noise. For sending, encodeMessage cuts the payload and has encode wrap each piece with
 * header and CRC. For receiving, Reader collects raw bytes through feed and hands out one frame
 * per call of next, and Assembler joins those frames until one comes without the More bit. Both
 * keep state between calls, so bytes and frames must reach them in arrival order.
 */
#include "simulator/wire.h"

#include <algorithm>

namespace ostrelsim::wire {

uint16_t crc16(std::string_view bytes) {
    // CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        // The byte enters at the top, so the eight shifts below bring its bits to 0x8000 one after
        // another.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string encode(const Frame &frame) {
    const size_t n = std::min(frame.payload.size(), MaxPayload);
    std::string out;
    out.reserve(n + FrameOverhead);
    out += static_cast<char>(Soh);
    out += static_cast<char>(frame.address);
    out += static_cast<char>(frame.sequence);
    out += static_cast<char>(frame.kind);
    out += static_cast<char>(n);
    out.append(frame.payload, 0, n);
    const uint16_t crc = crc16(std::string_view(out).substr(1));
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc & 0xFF);
    return out;
}

// A payload of 500 bytes gives three frames of 240, 240 and 20 bytes, with places 0, 1 and 2 and
// More on the first two. The kind passed in must have the More bit and the low six bits clear, or
// the OR would spoil both.
std::vector<std::string> encodeMessage(uint8_t address, uint8_t sequence, uint8_t kind, std::string_view payload) {
    std::vector<std::string> frames;
    size_t at = 0;
    uint8_t fragment = 0;
    // Testing at the end gives an empty payload one frame of its own.
    do {
        const size_t n = std::min(payload.size() - at, MaxPayload);
        const bool more = at + n < payload.size();
        Frame f{address, sequence, static_cast<uint8_t>(kind | (fragment & FragmentMask) | (more ? More : 0)),
                std::string(payload.substr(at, n))};
        frames.push_back(encode(f));
        at += n;
        ++fragment;
    } while (at < payload.size());
    return frames;
}

void Reader::feed(std::string_view bytes) {
    // A peer that floods garbage must not make the buffer grow without bound.
    if (buffer_.size() > 64 * 1024) {
        rejected_ += buffer_.size();
        buffer_.clear();
    }
    buffer_.append(bytes);
}

std::optional<Frame> Reader::next() {
    while (true) {
        const size_t soh = buffer_.find(static_cast<char>(Soh));
        if (soh == std::string::npos) {
            rejected_ += buffer_.size();
            buffer_.clear();
            return std::nullopt;
        }
        if (soh > 0) {
            rejected_ += soh;
            buffer_.erase(0, soh);
        }
        if (buffer_.size() < HeaderBytes)
            return std::nullopt;
        const size_t n = static_cast<unsigned char>(buffer_[4]);
        if (n > MaxPayload) {
            ++rejected_;
            // Only the SOH goes, since a real frame may start among the bytes after it.
            buffer_.erase(0, 1);
            continue;
        }
        // A partial frame stays in the buffer, and the next call starts again from its SOH.
        if (buffer_.size() < HeaderBytes + n + CheckBytes)
            return std::nullopt;
        const std::string_view body = std::string_view(buffer_).substr(1, HeaderBytes - 1 + n);
        const uint16_t crc = static_cast<uint16_t>(static_cast<unsigned char>(buffer_[HeaderBytes + n]) << 8 |
                                                   static_cast<unsigned char>(buffer_[HeaderBytes + n + 1]));
        if (crc16(body) != crc) {
            // Not a frame after all: look for the next SOH after this one.
            ++rejected_;
            buffer_.erase(0, 1);
            continue;
        }
        Frame f{static_cast<uint8_t>(buffer_[1]), static_cast<uint8_t>(buffer_[2]), static_cast<uint8_t>(buffer_[3]),
                buffer_.substr(HeaderBytes, n)};
        buffer_.erase(0, HeaderBytes + n + CheckBytes);
        return f;
    }
}

void Assembler::reset() {
    parts_.clear();
    expected_ = 0;
    active_ = false;
}

std::optional<std::string> Assembler::add(const Frame &f) {
    const uint8_t fragment = f.kind & FragmentMask;
    // Places wrap at 64: the frame expected next continues the message even at place 0.
    const bool continues = active_ && f.sequence == sequence_ && fragment == expected_;
    if (!continues) {
        reset();
        // A frame out of turn drops what was gathered, but one at place 0 starts a new message.
        if (fragment != 0)
            return std::nullopt; // the start of this message was lost
        active_ = true;
        sequence_ = f.sequence;
    }
    parts_ += f.payload;
    expected_ = static_cast<uint8_t>((fragment + 1) & FragmentMask);
    if (parts_.size() > MaxMessage) {
        reset();
        return std::nullopt;
    }
    if (f.kind & More)
        return std::nullopt;
    std::string whole = std::move(parts_);
    reset();
    return whole;
}

} // namespace ostrelsim::wire
