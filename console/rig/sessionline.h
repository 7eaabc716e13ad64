// The rig's line on the console's session: every call a rig makes is one of the
// session's operations, so the session's signals record it (capture, --log).
#pragma once

#include "rig/rigline.h"

namespace session {
// A declaration is enough because only a reference is held, so users of this header need not
// include the session's.
class Session;
}

namespace rig {

// Lets code that knows only Line, such as runRig, work on a real session. It adds no state of its
// own, so whatever else uses the same session shares its channel and terminal with the rig.
class SessionLine final : public Line {
public:
    // Borrows the session and does not own it: the session must outlive this object.
    explicit SessionLine(session::Session &session) : session_(session) {}

    LineResult open(int32_t port, int32_t mode, int32_t baud, int32_t parity) override;
    LineResult close() override;
    // Asks the session each time instead of remembering open() and close(), so a channel opened
    // before the rig started is seen too.
    bool isOpen() const override;
    LineResult select(int32_t address) override;
    LineResult command(const std::string &text) override;
    LineResult post(const std::string &text) override;
    LineResult collect() override;
    LineResult message() override;
    LineResult list(const std::string &pattern) override;
    LineResult view(const std::string &name, int32_t length) override;
    LineResult send(const std::string &pcPath, const std::string &name, int32_t packed, int32_t record) override;
    LineResult receive(const std::string &name, const std::string &pcPath) override;
    LineResult remove(const std::string &name) override;
    LineResult getDate() override;
    LineResult getTime() override;
    LineResult setDate(const std::string &date) override;
    LineResult setTime(const std::string &time) override;
    LineResult getParameter(int32_t number) override;
    LineResult setParameter(int32_t number, const std::string &value) override;
    LineResult loadProgram(const std::string &pcPath) override;
    LineResult initPoller(int32_t port, int32_t rtsMode, int32_t maxAddress) override;
    LineResult poll(int32_t address) override;
    LineResult sendMessage(int32_t address, const std::string &text) override;
    void activity(const std::string &text) override;

private:
    // Being a reference, it is never null and cannot be pointed at another session later.
    session::Session &session_;
};

} // namespace rig
