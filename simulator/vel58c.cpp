// Stand-in for the poller library of a VEL58 multi-drop line, on the simulated terminals.
#include "linklibs/vel58c.h"
#include "simulator/serialline.h"
#include "simulator/world.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#define VEL58C_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ostrelsim;

namespace {

constexpr int32_t Retries = 3;
constexpr int32_t Refused = -3; // SendMsg: delivered, but the command it carried was refused

// A VEL58 poll is short: address, command and check byte each way; a message answer adds
// its source address and its text. A terminal that keeps silent costs the answer window.
constexpr size_t PollBytes = 3;
constexpr size_t MessageAnswerBytes = 4;
constexpr double AnswerWindowSeconds = 0.003;

double lineByte(const World &w) { return byteSeconds(w.lib.lineSpeed, 10); }

// Line time of an exchange: the request, then the answer or the wait for one.
void spendExchange(Call &c, const World &w, size_t requestBytes, std::optional<size_t> answerBytes,
                   const Terminal *t) {
    // At the far end of a real line the bytes keep their own time; the terminal its delay.
    if (bytesOnRealLine()) {
        if (answerBytes && t)
            c.spend(LineId::Poller, t->answerDelayMs / 1000.0);
        return;
    }
    double seconds = static_cast<double>(requestBytes) * lineByte(w);
    if (answerBytes)
        seconds += static_cast<double>(*answerBytes) * lineByte(w) + (t ? t->answerDelayMs / 1000.0 : 0.0);
    else
        seconds += AnswerWindowSeconds;
    c.spend(LineId::Poller, seconds);
}

// How a terminal meets one exchange on the line: 1 answers, 0 silent, -1 garbled.
int32_t lineExchange(Terminal &t) {
    if (t.behaviour == Behaviour::Faulty)
        return -1;
    if (t.behaviour == Behaviour::Silent)
        return 0;
    if (t.behaviour == Behaviour::Intermittent) {
        bool answers = t.answerNext;
        t.answerNext = !answers;
        return answers ? 1 : 0;
    }
    return 1;
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// A delivered message meets the terminal's rules in order: an answer is queued behind its
// other messages (PollTerm hands them out in order), a rewrite goes back into the
// sender's buffer, never past the message's own length.
void meetRules(Terminal &t, char *message) {
    const std::string delivered(message);
    const std::string_view text(delivered);
    const size_t start = text.find_first_not_of(' ');
    const std::string_view first =
        start == std::string_view::npos ? std::string_view() : text.substr(start, text.find(' ', start) - start);
    for (const MessageRule &rule : t.messageRules) {
        if (rule.word != "*" && !sameWord(rule.word, first))
            continue;
        if (rule.rewrite)
            writeText(message, delivered.size() + 1, rule.text);
        else if (t.messages.size() < MaxQueue)
            t.messages.push_back(rule.text);
    }
}

// A delivered message that is one of the terminal's commands is run as SendCommand runs it;
// its reply joins the terminal's waiting messages, the way a terminal on this line answers.
// Any other text is only a message. False when the terminal refused the command.
bool runIfCommand(World &w, Terminal &t, const char *message) {
    const Reply r = runCommand(w, t, message);
    if (!r.ok)
        return r.error == UnknownCommand;
    if (t.messages.size() < MaxQueue)
        t.messages.push_back(r.text);
    return true;
}

Terminal *lineTerminal(World &w, int32_t address) {
    auto it = w.terminals.find(address);
    return it == w.terminals.end() ? nullptr : &it->second;
}

// The far end answers every poll, also for an empty address: this long without a word
// means the line itself is silent.
constexpr double RealLineTimeOutSeconds = 0.5;

// A poll or a message over the poller's real line: the far end's result, the caller's
// buffer written as the far end wrote it. Silence answers `silent`, a line that is gone or
// answers garbled -1.
int32_t overPollerLine(Call &c, const char *function, int32_t address, char *buffer, int32_t silent) {
    World &w = c.world();
    std::shared_ptr<RealLine> line = w.lib.pollerLine;
    const size_t capacity = filledCapacity(buffer);
    remote::Request q{3, 0, function, {address}, {}, {}};
    if (std::string_view(function) == "SendMsg")
        q.texts.emplace_back(buffer);
    q.buffers.push_back(remote::OutBuffer{static_cast<uint32_t>(std::clamp<size_t>(capacity, 1, remote::MaxBuffer)),
                                          capacity > 1 ? buffer[0] : '-'});
    LineFailure failure = LineFailure::None;
    auto answer = askLine(c, line, static_cast<uint8_t>(address), std::move(q), RealLineTimeOutSeconds, 0, failure);
    if (!answer)
        return failure == LineFailure::Silence ? silent : -1;
    if (!answer->buffers.empty() && answer->buffers[0] && capacity >= 1)
        writeText(buffer, capacity, *answer->buffers[0]);
    return answer->result;
}

} // namespace

VEL58C_EXPORT int32_t InitV58(int32_t nPort, int32_t nRtsMode, int32_t nMaxAddress, int32_t nReserved) {
    Call c("InitV58");
    c.arg(nPort).arg(nRtsMode).arg(nMaxAddress).arg(nReserved);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    // A port mapped to a device is one the PC has, as for the terminal link library.
    if (!comDevice(nPort) && std::find(w.ports.begin(), w.ports.end(), nPort) == w.ports.end())
        return c.result(-1);
    if (nRtsMode < 0 || nRtsMode > 2)
        return c.result(-2);
    if (nMaxAddress < 1 || nMaxAddress > 254)
        return c.result(-3);
    if (std::optional<std::string> device = comDevice(nPort)) {
        // A real line: the device the terminal link library of this process has open is
        // shared with it (one open device, one call on it at a time); another program's
        // port is refused, as that library refuses it.
        if (!(w.lib.pollerLine && sameDevice(w.lib.pollerDevice, *device))) {
            w.lib.pollerLine.reset();
            w.lib.pollerDevice.clear();
            if (w.lib.realLine && sameDevice(w.lib.realDevice, *device)) {
                w.lib.pollerLine = w.lib.realLine;
            } else {
                int32_t error = NoError;
                auto carrier = openSerial(*device, w.lib.lineSpeed, 0, error);
                if (!carrier)
                    return c.result(-error);
                w.lib.pollerLine = std::make_shared<RealLine>(std::move(carrier));
            }
            w.lib.pollerDevice = *device;
        }
    } else {
        w.lib.pollerLine.reset();
        w.lib.pollerDevice.clear();
    }
    w.lib.lineReady = true;
    w.lib.linePort = nPort;
    w.lib.lineRts = nRtsMode;
    w.lib.lineMaxAddress = nMaxAddress;
    return c.result(0);
}

VEL58C_EXPORT int32_t ResetV58(void) {
    Call c("ResetV58");
    if (auto f = c.failure())
        return c.result(*f);
    Library &lib = c.world().lib;
    lib.lineReady = false;
    // The port goes back unless the other library still uses it.
    lib.pollerLine.reset();
    lib.pollerDevice.clear();
    return c.result(0);
}

VEL58C_EXPORT int32_t ChgSpeedV58(int32_t nSpeed) {
    Call c("ChgSpeedV58");
    c.arg(nSpeed);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    if (!w.lib.lineReady)
        return c.result(-1);
    // Both the speed index 0 to 3 and the baud rate itself are taken.
    static const int32_t rates[] = {57600, 38400, 19200, 9600};
    int32_t rate = 0;
    if (nSpeed >= 0 && nSpeed <= 3)
        rate = rates[nSpeed];
    else if (std::find(std::begin(rates), std::end(rates), nSpeed) != std::end(rates))
        rate = nSpeed;
    if (!rate)
        return c.result(-2);
    w.lib.lineSpeed = rate;
    return c.result(0);
}

VEL58C_EXPORT int32_t PollTerm(int32_t nAddress, char *szMessage) {
    Call c("PollTerm");
    c.arg(nAddress);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    if (!w.lib.lineReady || !szMessage || nAddress < 1 || nAddress > 254)
        return c.result(-1);
    if (w.lib.pollerLine)
        return c.result(overPollerLine(c, "PollTerm", nAddress, szMessage, 0));
    Terminal *t = lineTerminal(w, nAddress);
    if (!t) {
        spendExchange(c, w, PollBytes, std::nullopt, nullptr);
        return c.result(0);
    }
    int32_t answer = lineExchange(*t);
    if (answer == 0)
        spendExchange(c, w, PollBytes, std::nullopt, t);
    if (answer != 1) {
        if (answer < 0)
            spendExchange(c, w, PollBytes, PollBytes, t);
        return c.result(answer);
    }
    if (t->messages.empty()) {
        spendExchange(c, w, PollBytes, PollBytes, t);
        return c.result(1);
    }
    spendExchange(c, w, PollBytes, MessageAnswerBytes + t->messages.front().size(), t);
    size_t capacity = filledCapacity(szMessage);
    if (capacity >= 2) {
        szMessage[0] = static_cast<char>(t->messageSource >= 0 ? t->messageSource : nAddress);
        writeText(szMessage + 1, capacity - 1, t->messages.front());
    } else {
        szMessage[0] = '\0';
    }
    t->messages.pop_front();
    return c.result(2);
}

VEL58C_EXPORT int32_t SendMsg(int32_t nAddress, char *szMessage) {
    Call c("SendMsg");
    c.arg(nAddress).text(szMessage);
    if (auto f = c.failure())
        return c.result(*f);
    World &w = c.world();
    if (!w.lib.lineReady || !szMessage || nAddress < 1 || nAddress > 254)
        return c.result(-1);
    if (w.lib.pollerLine)
        return c.result(overPollerLine(c, "SendMsg", nAddress, szMessage, -2));
    const size_t request = MessageAnswerBytes + std::strlen(szMessage);
    Terminal *t = lineTerminal(w, nAddress);
    if (!t) {
        spendExchange(c, w, request, std::nullopt, nullptr);
        return c.result(-2);
    }
    int32_t answer = lineExchange(*t);
    spendExchange(c, w, request, answer == 0 ? std::nullopt : std::optional<size_t>(PollBytes), t);
    if (answer != 1)
        return c.result(answer == 0 ? -2 : -1);
    if (t->received.size() >= MaxQueue)
        t->received.pop_front();
    t->received.emplace_back(szMessage);
    const std::string delivered(szMessage); // the rules below may rewrite the caller's buffer
    meetRules(*t, szMessage);
    return c.result(runIfCommand(w, *t, delivered.c_str()) ? 0 : Refused);
}

VEL58C_EXPORT int32_t RetryNum(void) {
    Call c("RetryNum");
    if (auto f = c.failure())
        return c.result(*f);
    return c.result(c.world().lib.lineReady ? Retries : -3);
}
