// libFuzzer target for the real line's frame reader and message assembler: whatever bytes a
// far end sends, in whatever pieces, the reader gives only frames that pass their check, the
// assembler gives only messages that pass theirs (and never one past its limit), and the
// call decoders take or refuse what comes out. A message sent again with frames lost and
// repeated still comes out whole and unchanged.
#include "simulator/remotecall.h"
#include "simulator/wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace ostrelsim;

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 2, size - 2);
    const size_t piece = 1 + data[0] % 64;
    const size_t limit = 16 + static_cast<size_t>(data[1]) * 64;

    // Arbitrary bytes, fed in pieces.
    wire::Reader reader;
    wire::Assembler assembler(limit);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.substr(at, piece));
        while (auto frame = reader.next()) {
            check(frame->payload.size() <= wire::MaxPayload);
            // What the reader gives, the encoder makes again byte for byte.
            const std::string again = wire::encode(*frame);
            wire::Reader back;
            back.feed(again);
            auto same = back.next();
            check(same && same->payload == frame->payload && same->kind == frame->kind);
            const wire::Assembler::Added added = assembler.add(*frame);
            check(added.fresh <= wire::MaxPayload);
            if (added.whole) {
                check(added.whole->size() + 4 <= limit);
                remote::decodeRequest(*added.whole);
                remote::decodeAnswer(*added.whole);
            }
        }
    }
    remote::decodeRequest(bytes);
    remote::decodeAnswer(bytes);

    // The input as a message, sent three times over a line that loses and repeats frames
    // as the input's bits say: once every frame has come in some sending, it is whole.
    const std::string_view body = bytes.substr(0, std::min<size_t>(bytes.size(), 4000));
    const std::vector<std::string> frames = wire::encodeMessage(7, data[1], wire::Reply, body);
    wire::Assembler joiner;
    std::vector<bool> heard(frames.size(), false);
    std::optional<std::string> whole;
    size_t bit = 0;
    auto lose = [&] {
        const size_t i = bit++ % (8 * size);
        return (data[i / 8] >> (i % 8) & 1) && (data[(i / 8 + 1) % size] & 1);
    };
    for (int sending = 0; sending < 3 && !whole; ++sending) {
        for (size_t i = 0; i < frames.size() && !whole; ++i) {
            if (lose() && sending < 2)
                continue;
            wire::Reader r;
            r.feed(frames[i]);
            auto frame = r.next();
            check(frame.has_value());
            heard[i] = true;
            whole = joiner.add(*frame).whole;
        }
    }
    check(whole.has_value() && *whole == body);
    return 0;
}
