#include "simulator/wire.h"

#include <algorithm>
#include <array>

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
    out += static_cast<char>(frame.kind | Kind);
    for (uint16_t v : {frame.place, frame.frames}) {
        out += static_cast<char>(0x80 | ((v >> 7) & 0x7F));
        out += static_cast<char>(0x80 | (v & 0x7F));
    }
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

std::vector<std::string> encodeMessage(uint8_t address, uint8_t sequence, uint8_t kind, std::string_view body,
                                       uint8_t sending) {
    std::string payload(body);
    const uint32_t check = crc32(body);
    for (int shift = 24; shift >= 0; shift -= 8)
        payload += static_cast<char>((check >> shift) & 0xFF);
    const size_t count = std::max<size_t>(1, (payload.size() + MaxPayload - 1) / MaxPayload);
    std::vector<std::string> frames;
    if (count > MaxFrames)
        return frames; // longer than any message of the line
    size_t at = 0;
    for (size_t place = 0; place < count; ++place) {
        const size_t n = std::min(payload.size() - at, MaxPayload);
        const bool more = place + 1 < count;
        Frame f{address, sequence,
                static_cast<uint8_t>((kind & ~SendingMask) | (sending & SendingMask) | (more ? More : 0)),
                payload.substr(at, n), static_cast<uint16_t>(place), static_cast<uint16_t>(count)};
        frames.push_back(encode(f));
        at += n;
    }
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

namespace {

// A header as encode() makes it: the kind's mark, places and counts with their high bits,
// a place within its count, More on every frame but the last, which alone may be short.
// Noise that happens to hold a SOH rarely passes, so the reader does not wait for a frame
// that is none while a real one sits behind it.
bool plausibleHeader(std::string_view h) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(h[i]); };
    if (!(byte(3) & Kind) || !(byte(4) & byte(5) & byte(6) & byte(7) & 0x80))
        return false;
    const unsigned place = (byte(4) & 0x7Fu) << 7 | (byte(5) & 0x7Fu);
    const unsigned frames = (byte(6) & 0x7Fu) << 7 | (byte(7) & 0x7Fu);
    const bool more = byte(3) & More;
    return place < frames && more == (place + 1 < frames) && (!more || byte(LengthAt) == MaxPayload);
}

} // namespace

void Reader::noise(std::string_view bytes) {
    noise_.append(bytes);
    if (noise_.size() > 64)
        noise_.erase(0, noise_.size() - 64);
}

std::optional<Frame> Reader::next() {
    while (true) {
        const size_t soh = buffer_.find(static_cast<char>(Soh));
        if (soh == std::string::npos) {
            rejected_ += buffer_.size();
            noise(buffer_);
            buffer_.clear();
            return std::nullopt;
        }
        if (soh > 0) {
            rejected_ += soh;
            noise(std::string_view(buffer_).substr(0, soh));
            buffer_.erase(0, soh);
        }
        if (buffer_.size() < HeaderBytes)
            return std::nullopt;
        const size_t n = static_cast<unsigned char>(buffer_[LengthAt]);
        if (n > MaxPayload || !plausibleHeader(buffer_)) {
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
        auto byte = [&](size_t i) { return static_cast<unsigned char>(buffer_[i]); };
        auto number = [&](size_t i) { return static_cast<uint16_t>((byte(i) & 0x7F) << 7 | (byte(i + 1) & 0x7F)); };
        Frame f{byte(1), byte(2), byte(3), buffer_.substr(HeaderBytes, n), number(4), number(6)};
        buffer_.erase(0, HeaderBytes + n + CheckBytes);
        return f;
    }
}

void Assembler::reset() {
    parts_.clear();
    have_.clear();
    count_ = 0;
    active_ = false;
    given_ = false;
    gapsTold_ = false;
}

Assembler::Added Assembler::add(const Frame &f) {
    Added out;
    const bool last = !(f.kind & More);
    // A frame in its place: every frame but the last one full and marked More.
    if (f.frames == 0 || f.place >= f.frames || last != (f.place + 1 == f.frames) ||
        (!last && f.payload.size() != MaxPayload))
        return out;
    const uint8_t sending = f.kind & SendingMask;
    const size_t total = f.frames;
    out.announced = announcedBytes(f);
    // The shortest message its count allows: every frame but the last full, the last one
    // as long as it is when it is this one, else at least a byte.
    if (static_cast<size_t>(f.frames - 1) * MaxPayload + (last ? f.payload.size() : 1) > limit_) {
        reset();
        out.bad = true;
        return out;
    }
    // Another message: another sequence number, another size, or other bytes in a place.
    if (!active_ || f.sequence != sequence_ || total != parts_.size() || (have_[f.place] && parts_[f.place] != f.payload)) {
        reset();
        active_ = true;
        sequence_ = f.sequence;
        parts_.resize(total);
        have_.assign(total, false);
    }
    const bool wasWhole = count_ == total;
    store(f, out);
    if (count_ < total) {
        // Its last frame came and others of this sending did not: they were lost (or are
        // late); told once a sending.
        if (last && !(gapsTold_ && gapsSending_ == sending)) {
            out.gaps = true;
            gapsTold_ = true;
            gapsSending_ = sending;
        }
        return out;
    }
    // Whole: given once it is complete, and again at the last frame of each later sending
    // of it (its sender did not hear the answer); the parts stay until another message.
    if (wasWhole && !(last && given_ && (givenSending_ != sending || total == 1)))
        return out;
    given_ = true;
    givenSending_ = sending;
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
        out.checkFailed = true;
    } else {
        out.whole = std::move(whole);
    }
    return out;
}

void Assembler::store(const Frame &f, Added &out) {
    if (have_[f.place])
        return;
    parts_[f.place] = f.payload;
    have_[f.place] = true;
    ++count_;
    out.fresh = f.payload.size();
}

} // namespace ostrelsim::wire
