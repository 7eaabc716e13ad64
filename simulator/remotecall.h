// A stand-in call as it crosses a real line: the request the library sends and the answer
// the terminal side gives, as the payload of one framed message (wire.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelsim::remote {

struct OutBuffer {
    uint32_t capacity = 0; // with the closing zero
    char filler = '-';
};

struct Request {
    uint8_t device = 0;      // the channel's device mode
    uint32_t connection = 0; // the mark of the channel's connection, chosen when it opened
    std::string function;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::vector<OutBuffer> buffers;
};

struct Answer {
    uint32_t connection = 0; // the request's mark, repeated
    int32_t result = -1;
    int32_t error = 0;
    std::vector<std::optional<std::string>> buffers; // what was written, nothing when untouched
};

constexpr uint32_t MaxBuffer = 1024 * 1024;

std::string encode(const Request &request);
std::string encode(const Answer &answer);
// Nothing when the bytes are not a well-formed message.
std::optional<Request> decodeRequest(std::string_view bytes);
std::optional<Answer> decodeAnswer(std::string_view bytes);

} // namespace ostrelsim::remote
