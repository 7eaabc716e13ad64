#include "simulator/wire.h"

#include <algorithm>
#include <array>

namespace ostrelsim::wire {

uint16_t crc16(std::string_view bytes) {
    // CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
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

uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k)
                v = v & 1 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::vector<std::string> encodeMessage(uint8_t address, uint8_t sequence, uint8_t kind, std::string_view body) {
    std::string payload(body);
    const uint32_t check = crc32(body);
    for (int shift = 24; shift >= 0; shift -= 8)
        payload += static_cast<char>((check >> shift) & 0xFF);
    std::vector<std::string> frames;
    size_t at = 0;
    uint8_t fragment = 0;
    do {
        const size_t n = std::min(payload.size() - at, MaxPayload);
        const bool more = at + n < payload.size();
        Frame f{address, sequence, static_cast<uint8_t>(kind | (fragment & FragmentMask) | (more ? More : 0)),
                payload.substr(at, n)};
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
            buffer_.erase(0, 1);
            continue;
        }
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
    given_ = false;
    parts_.clear();
    have_.clear();
    count_ = total_ = cursor_ = 0;
    active_ = false;
}

Assembler::Added Assembler::add(const Frame &f) {
    Added out;
    const bool last = !(f.kind & More);
    // Only the last frame of a message is short.
    if (!last && f.payload.size() != MaxPayload)
        return out;
    if (!active_ || f.sequence != sequence_) {
        reset();
        active_ = true;
        sequence_ = f.sequence;
    }
    const size_t place = f.kind & FragmentMask;
    // Whether the frame may stand at `index` without contradicting what is held.
    auto fits = [&](size_t index) {
        if (index < have_.size() && have_[index] && parts_[index] != f.payload)
            return false;
        return !total_ || (index < total_ && last == (index + 1 == total_));
    };
    // Places wrap at 64: the frame goes to the first index with its place from the cursor
    // on, unless it is the first frame again (a new sending), or a new sending whose first
    // frames were lost.
    const size_t next = cursor_ + ((place + 64 - cursor_ % 64) % 64);
    size_t index = place;
    // The first frame begins with the message's header (a connection's mark in it): one
    // like it is that frame again, not a later one.
    if (place == 0 && !have_.empty() && have_[0] && parts_[0] == f.payload)
        index = 0;
    else if (fits(next))
        index = next;
    else if (!fits(place)) {
        const uint8_t sequence = sequence_;
        reset();
        active_ = true;
        sequence_ = sequence;
    }
    if (index * MaxPayload + f.payload.size() > limit_) {
        reset();
        out.bad = true;
        return out;
    }
    const bool wasWhole = total_ && count_ == total_;
    store(index, f, out);
    cursor_ = last ? 0 : index + 1;
    if (last)
        total_ = index + 1;
    const bool givenBefore = given_;
    if (last)
        given_ = false; // this sending is over
    if (!total_ || count_ < total_) {
        out.gaps = last;
        return out;
    }
    // Whole: given once it is complete, and again at the end of each later sending of it
    // (its sender did not hear the answer); the parts stay until another message.
    if (wasWhole && (!last || givenBefore))
        return out;
    if (!last)
        given_ = true;
    std::string whole;
    for (const std::string &p : parts_)
        whole += p;
    if (whole.size() < 4) {
        reset();
        out.bad = true;
        return out;
    }
    uint32_t check = 0;
    for (size_t i = whole.size() - 4; i < whole.size(); ++i)
        check = check << 8 | static_cast<unsigned char>(whole[i]);
    whole.resize(whole.size() - 4);
    if (crc32(whole) != check) {
        reset();
        out.bad = true;
    } else {
        out.whole = std::move(whole);
    }
    return out;
}

void Assembler::store(size_t index, const Frame &f, Added &out) {
    if (index >= parts_.size()) {
        parts_.resize(index + 1);
        have_.resize(index + 1, false);
    }
    if (have_[index])
        return;
    parts_[index] = f.payload;
    have_[index] = true;
    ++count_;
    out.fresh = f.payload.size();
}

} // namespace ostrelsim::wire
