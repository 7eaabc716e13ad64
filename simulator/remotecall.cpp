/*
 * Turns requests and answers into byte strings and back. Numbers travel as four bytes, high byte
 * first, texts follow their length, and each list follows a one-byte count. The decoders read the
 * fields in the order the encoders append them, so a change to one side needs the same change in
 * the other. Cursor remembers a failed read, which lets a decoder read on and test for missing
 * bytes later.
 */
#include "simulator/remotecall.h"

namespace ostrelsim::remote {

namespace {

// The decoders refuse a list with more entries than this, so a sender must stay within it.
constexpr size_t MaxItems = 8;

void put32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void putText(std::string &out, std::string_view text) {
    put32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Reads from a byte string, failing once anything is missing.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    // Past the end this gives 0 and ok_ stays false for good, so a later read cannot hide the
    // failure.
    uint8_t byte() {
        if (rest_.empty()) {
            ok_ = false;
            return 0;
        }
        uint8_t b = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    std::string text() {
        uint32_t n = u32();
        // The length comes from the input, so it is compared with what is left before anything is
        // copied.
        if (!ok_ || n > rest_.size()) {
            ok_ = false;
            return {};
        }
        std::string t(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return t;
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

} // namespace

// With a one-letter function name and three empty lists this gives 13 bytes: 1 + 4 + (4 + 1) + 3
// counts.
std::string encode(const Request &request) {
    std::string out;
    out += static_cast<char>(request.device);
    put32(out, request.connection);
    putText(out, request.function);
    out += static_cast<char>(request.ints.size());
    for (int32_t v : request.ints)
        put32(out, static_cast<uint32_t>(v));
    out += static_cast<char>(request.texts.size());
    for (const std::string &t : request.texts)
        putText(out, t);
    out += static_cast<char>(request.buffers.size());
    for (const OutBuffer &b : request.buffers) {
        put32(out, b.capacity);
        out += b.filler;
    }
    return out;
}

std::string encode(const Answer &answer) {
    std::string out;
    put32(out, answer.connection);
    put32(out, static_cast<uint32_t>(answer.result));
    put32(out, static_cast<uint32_t>(answer.error));
    out += static_cast<char>(answer.buffers.size());
    for (const auto &b : answer.buffers) {
        // The flag keeps an untouched buffer (0) apart from one written with an empty text (1,
        // then a zero length).
        out += static_cast<char>(b ? 1 : 0);
        if (b)
            putText(out, *b);
    }
    return out;
}

std::optional<Request> decodeRequest(std::string_view bytes) {
    Cursor c(bytes);
    Request r;
    r.device = c.byte();
    r.connection = c.u32();
    r.function = c.text();
    if (!c.ok() || r.function.empty() || r.function.size() > 32)
        return std::nullopt;
    size_t n = c.byte();
    if (n > MaxItems)
        return std::nullopt;
    // Needs no ok() test: n is at most MaxItems, and zeros read past the end are refused by the
    // final check.
    for (size_t i = 0; i < n; ++i)
        r.ints.push_back(static_cast<int32_t>(c.u32()));
    n = c.byte();
    if (n > MaxItems)
        return std::nullopt;
    for (size_t i = 0; i < n && c.ok(); ++i)
        r.texts.push_back(c.text());
    n = c.byte();
    if (n > MaxItems)
        return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
        OutBuffer b;
        b.capacity = c.u32();
        b.filler = static_cast<char>(c.byte());
        if (b.capacity == 0 || b.capacity > MaxBuffer)
            return std::nullopt;
        r.buffers.push_back(b);
    }
    // Bytes left over are refused as well as missing ones.
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return r;
}

std::optional<Answer> decodeAnswer(std::string_view bytes) {
    Cursor c(bytes);
    Answer a;
    a.connection = c.u32();
    a.result = static_cast<int32_t>(c.u32());
    a.error = static_cast<int32_t>(c.u32());
    size_t n = c.byte();
    if (n > MaxItems)
        return std::nullopt;
    for (size_t i = 0; i < n && c.ok(); ++i) {
        if (c.byte())
            a.buffers.emplace_back(c.text());
        else
            a.buffers.emplace_back(std::nullopt);
    }
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return a;
}

} // namespace ostrelsim::remote
