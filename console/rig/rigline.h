// What a rig asks of the line, as one narrow interface: the channel, the terminal, its
// commands, files, clock, parameters and program load, and the poller library's polls and
// messages. Each call answers the library's result and what it wrote back; a failure
// carries the library's reason. One implementation sits on the console's session, so that
// every call a rig makes is recorded as the window's are. Toolkit-free.
#pragma once

#include <cstdint>
#include <string>

namespace rig {

struct LineResult {
    std::string function;   // the library's name for the call: "SendCommand"
    int32_t result = -1;
    std::string reply;      // what the library wrote back, up to its zero
    std::string errorText;  // the reason of a failure, when the library gave one
    bool ok() const { return result >= 0; }
};

class Line {
public:
    virtual ~Line() = default;

    virtual LineResult open(int32_t port, int32_t mode, int32_t baud, int32_t parity) = 0;
    virtual LineResult close() = 0;
    virtual bool isOpen() const = 0;
    virtual LineResult select(int32_t address) = 0;

    virtual LineResult command(const std::string &text) = 0;
    virtual LineResult post(const std::string &text) = 0;
    virtual LineResult collect() = 0; // the next reply of a post, or a message
    virtual LineResult message() = 0; // the next message only

    virtual LineResult list(const std::string &pattern) = 0;
    virtual LineResult view(const std::string &name, int32_t length) = 0;
    virtual LineResult send(const std::string &pcPath, const std::string &name, int32_t packed, int32_t record) = 0;
    virtual LineResult receive(const std::string &name, const std::string &pcPath) = 0;
    virtual LineResult remove(const std::string &name) = 0;

    virtual LineResult getDate() = 0;
    virtual LineResult getTime() = 0;
    virtual LineResult setDate(const std::string &date) = 0;
    virtual LineResult setTime(const std::string &time) = 0;
    virtual LineResult getParameter(int32_t number) = 0;
    virtual LineResult setParameter(int32_t number, const std::string &value) = 0;

    virtual LineResult loadProgram(const std::string &pcPath) = 0;

    virtual LineResult initPoller(int32_t port, int32_t rtsMode, int32_t maxAddress) = 0;
    virtual LineResult poll(int32_t address) = 0;
    // The reply is the message as the library handed it back (a terminal may rewrite it).
    virtual LineResult sendMessage(int32_t address, const std::string &text) = 0;

    // Longer work starting and ending, for the record.
    virtual void activity(const std::string &text) = 0;
};

} // namespace rig
