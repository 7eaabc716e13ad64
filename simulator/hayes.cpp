/*
 * Both ends of a modem's AT dialogue run here. On the dialling side, dial() and hangUp() send a
 * command and block in resultLine() until a result line or a timeout. On the modem's side, Modem
 * is a state machine without a clock of its own: feed() splits bytes into call data and command
 * lines, command() answers those lines and changes the state, and tick() completes an escape once
 * the line has stayed silent. Its caller passes in the time and must call tick() even when no
 * bytes arrive.
 */
#include "simulator/hayes.h"
#include "simulator/serialline.h"
#include "common/text.h"

#include <cctype>
#include <optional>
#include <thread>

namespace ostrelsim::hayes {

namespace {

bool printable(std::string_view line) {
    for (unsigned char c : line)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool startsWithAt(std::string_view line) {
    return line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'T';
}

// The modem's next result line within `seconds`. Echoed commands, and bytes of frames
// still under way when the modem took over the line, are passed over.
std::optional<std::string> resultLine(Carrier &line, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::string pending;
    while (true) {
        size_t end;
        while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
            // An echo such as "ATDT555" is dropped by the AT test, and frame bytes by the
            // printable test. A line without its terminator stays in pending for the next round.
            const std::string_view l = common::trimBlanks(std::string_view(pending).substr(0, end));
            if (!l.empty() && printable(l) && !startsWithAt(l))
                return std::string(l);
            pending.erase(0, end + 1);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        for (const std::string &chunk : line.receive(static_cast<int>(left)))
            pending += chunk;
        // Only an unterminated tail is left here, so the cap bounds memory on a line that never
        // sends a line end.
        if (pending.size() > 4096)
            pending.erase(0, pending.size() - 4096);
    }
}

void drain(Carrier &line) {
    // The cap of 100 rounds ends the loop even if the line never falls quiet.
    for (int i = 0; i < 100 && !line.receive(0).empty(); ++i) {
    }
}

} // namespace

DialResult dial(Carrier &line, std::string_view init, std::string_view number, double seconds) {
    drain(line);
    if (!init.empty()) {
        // An empty optional also differs from "OK", so a timeout fails the dial just as "ERROR"
        // does.
        if (!line.send(std::string(init) + "\r") || resultLine(line, 2.0) != "OK")
            return {};
    }
    if (!line.send("ATDT" + std::string(number) + "\r"))
        return {};
    const auto verdict = resultLine(line, seconds);
    if (!verdict) {
        line.send("\r"); // any character stops a modem that is still dialling
        return {};
    }
    if (verdict->rfind("CONNECT", 0) == 0) {
        DialResult r{0, 0};
        const std::string_view rest = common::trimBlanks(std::string_view(*verdict).substr(7));
        for (char c : rest) {
            // Testing before the multiplication keeps the value at 100000009 or less, within
            // int32_t. "9600/ARQ" gives 9600, and a bare "CONNECT" leaves 0.
            if (c < '0' || c > '9' || r.baud > 10000000)
                break;
            r.baud = r.baud * 10 + (c - '0');
        }
        return r;
    }
    return {*verdict == "BUSY" ? -2 : -1, 0};
}

bool hangUp(Carrier &line) {
    std::this_thread::sleep_for(Guard + std::chrono::milliseconds(100));
    // Whatever came in during the silence must go, or an old line could be taken for the answer to
    // the escape.
    drain(line);
    if (!line.send("+++"))
        return false;
    const double guard = std::chrono::duration<double>(Guard).count();
    // The modem answers only after the trailing guard time, so the wait is 1 s plus 1.5 s, and
    // nothing may be sent meanwhile.
    if (resultLine(line, guard + 1.5) != "OK")
        return false;
    return line.send("ATH0\r") && resultLine(line, 2.0) == "OK";
}

Modem::Output Modem::feed(std::string_view bytes, Clock::time_point now) {
    Output out;
    for (char b : bytes) {
        if (state_ == State::Online) {
            if (pluses_ > 0 && !(b == '+' && pluses_ < 3)) {
                // Not an escape after all: the pluses were data.
                out.data.append(static_cast<size_t>(pluses_), '+');
                pluses_ = 0;
            }
            // Only the first plus needs silence before it. Bytes of one call share `now`, so in
            // "x+++" the pluses are data.
            if (b == '+' && (pluses_ > 0 || now - lastByte_ >= Guard)) {
                ++pluses_;
                plusesAt_ = now;
            } else {
                out.data += b;
            }
        } else {
            out.data += b;
            if (b == '\r') {
                // A successful dial or "ATO" switches to Online here, so the rest of the same
                // chunk is handled as call data.
                out.reply += command(line_);
                line_.clear();
            } else if (b == '\n') {
            } else if (static_cast<unsigned char>(b) >= 0x20 && static_cast<unsigned char>(b) < 0x7F && line_.size() < 128) {
                line_ += b;
            } else {
                line_.clear(); // not a command line: noise, or a frame
            }
        }
        lastByte_ = now;
    }
    return out;
}

Modem::Output Modem::tick(Clock::time_point now) {
    Output out;
    // feed() never completes an escape: a byte that arrives before this has run turns the pluses
    // back into data, however long the pause was.
    if (state_ != State::Online || pluses_ == 0 || now - plusesAt_ < Guard)
        return out;
    if (pluses_ == 3) {
        state_ = State::OnlineCommand;
        line_.clear();
        out.reply = "\r\nOK\r\n";
    } else {
        out.data.append(static_cast<size_t>(pluses_), '+');
    }
    pluses_ = 0;
    return out;
}

std::string Modem::command(const std::string &text) {
    // As a modem does, wait for "AT": what came before it (line noise, the tail of a frame)
    // is no part of the command.
    std::string_view line = text;
    size_t at = 0;
    // Without an "AT" this stops at the last character, which fails the test below, and the line
    // gets no reply.
    while (at + 1 < line.size() && !startsWithAt(line.substr(at)))
        ++at;
    line = common::trimBlanks(line.substr(at));
    if (!startsWithAt(line))
        return {};
    std::string rest;
    for (char c : line.substr(2))
        rest += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto result = [](std::string_view r) { return "\r\n" + std::string(r) + "\r\n"; };
    if (!rest.empty() && rest[0] == 'D') {
        if (state_ != State::Command)
            return result("ERROR");
        // Taken from `line`, not `rest`, so the number keeps its case: "ATDT 555" gives "555".
        std::string_view number = common::trimBlanks(line.substr(3));
        if (!number.empty() && (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p'))
            number = common::trimBlanks(number.substr(1));
        const std::string verdict = dialler_(std::string(number));
        if (verdict.rfind("CONNECT", 0) == 0)
            state_ = State::Online;
        return result(verdict);
    }
    if (rest == "H" || rest == "H0") {
        if (state_ != State::Command)
            hangUp_();
        state_ = State::Command;
        return result("OK");
    }
    if (rest == "O" || rest == "O0") {
        if (state_ == State::Command)
            return result("NO CARRIER");
        state_ = State::Online;
        return result("CONNECT");
    }
    // Any other command, "ATZ" for example, is accepted without effect, so a dialler's init text
    // gets its "OK".
    return result("OK");
}

} // namespace ostrelsim::hayes
