/*
 * Carries each request of a rig to the matching operation of the console's session and hands the
 * outcome back in the rig's own result type. Nearly every method is one session call whose result
 * passes through from(). Selecting a terminal takes a second step, and the open check and the
 * activity note have no call result to convert. No state is kept here: channel and terminal belong
 * to the session.
 */
#include "rig/sessionline.h"

#include "session/session.h"

namespace rig {

namespace {
// Filled by position, so the order must match the fields of LineResult. Three of the four are
// texts, and swapping them there would still compile.
LineResult from(const session::CallResult &r) {
    return {r.function, r.result, r.reply, r.errorText};
}
} // namespace

LineResult SessionLine::open(int32_t port, int32_t mode, int32_t baud, int32_t parity) {
    // The mode alone is converted to the session's own type; the other numbers pass as given.
    return from(session_.initComm(port, session::channelMode(mode), baud, parity));
}
LineResult SessionLine::close() { return from(session_.exitComm()); }
bool SessionLine::isOpen() const { return session_.channelOpen(); }

LineResult SessionLine::select(int32_t address) {
    // The terminal is set first and the address follows only on success. A result of 0 counts as
    // success, while -1 skips setAddress, so later calls are not recorded under a terminal that
    // was refused.
    LineResult r = from(session_.setTerminal(address));
    if (r.ok())
        session_.setAddress(address); // the record names the terminal of each call
    return r;
}

LineResult SessionLine::command(const std::string &text) { return from(session_.sendCommand(text)); }
LineResult SessionLine::post(const std::string &text) { return from(session_.postCommand(text)); }
LineResult SessionLine::collect() { return from(session_.getResponse()); }
LineResult SessionLine::message() { return from(session_.getMsgEx()); }
LineResult SessionLine::list(const std::string &pattern) { return from(session_.listFiles(pattern)); }
LineResult SessionLine::view(const std::string &name, int32_t length) { return from(session_.viewFile(name, length)); }
LineResult SessionLine::send(const std::string &pcPath, const std::string &name, int32_t packed, int32_t record) {
    return from(session_.sendFile(pcPath, name, packed, record));
}
// The arguments follow the direction of the copy: here the PC path comes last, in send() it comes
// first.
LineResult SessionLine::receive(const std::string &name, const std::string &pcPath) {
    return from(session_.receiveFile(name, pcPath));
}
LineResult SessionLine::remove(const std::string &name) { return from(session_.deleteFile(name)); }
LineResult SessionLine::getDate() { return from(session_.getDate()); }
LineResult SessionLine::getTime() { return from(session_.getTime()); }
LineResult SessionLine::setDate(const std::string &date) { return from(session_.setDate(date)); }
LineResult SessionLine::setTime(const std::string &time) { return from(session_.setTime(time)); }
LineResult SessionLine::getParameter(int32_t number) { return from(session_.getParameter(number)); }
LineResult SessionLine::setParameter(int32_t number, const std::string &value) {
    return from(session_.setParameter(number, value));
}
// Uses the session's program operation, not the sendFile behind send().
LineResult SessionLine::loadProgram(const std::string &pcPath) { return from(session_.sendProgram(pcPath)); }
LineResult SessionLine::initPoller(int32_t port, int32_t rtsMode, int32_t maxAddress) {
    return from(session_.initV58(port, rtsMode, maxAddress));
}
LineResult SessionLine::poll(int32_t address) { return from(session_.pollTerm(address)); }
LineResult SessionLine::sendMessage(int32_t address, const std::string &text) {
    return from(session_.sendMsg(address, text));
}
void SessionLine::activity(const std::string &text) { session_.recordActivity(text); }

} // namespace rig
