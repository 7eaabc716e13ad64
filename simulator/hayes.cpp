#include "simulator/hayes.h"
#include "simulator/serialline.h"
#include "simulator/wire.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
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
// `pending`: what came after the last line taken, kept for the next one (a modem sends its
// reports and its verdict in one go).
std::optional<std::string> resultLine(Carrier &line, double seconds, std::string &pending) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (true) {
        size_t end;
        while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
            const std::string_view l = common::trimBlanks(std::string_view(pending).substr(0, end));
            if (!l.empty() && printable(l) && !startsWithAt(l)) {
                std::string result(l);
                pending.erase(0, end + 1);
                return result;
            }
            pending.erase(0, end + 1);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        for (const std::string &chunk : line.receive(static_cast<int>(left)))
            pending += chunk;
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

// A modem answers in words or, after V0, in numbers.
static bool isOk(const std::optional<std::string> &r) { return r == "OK" || r == "0"; }

namespace {

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// What a result line of a dial says: a modem reports the call's progress (the carrier,
// the error correction and the compression it agreed, the far end ringing) before its
// verdict, in words or, after V0, in numbers.
enum class Said { Progress, Connect, Busy, Failed };

Said meaning(std::string_view r) {
    if (startsWith(r, "CONNECT"))
        return Said::Connect;
    if (startsWith(r, "CARRIER") || startsWith(r, "PROTOCOL") || startsWith(r, "COMPRESSION") ||
        startsWith(r, "RING") || startsWith(r, "DIALING"))
        return Said::Progress;
    if (r == "BUSY")
        return Said::Busy;
    if (!r.empty() && r.size() <= 3 && r.find_first_not_of("0123456789") == std::string_view::npos) {
        // 1 CONNECT, 5 and 9 to 39 CONNECT at a speed, 2 RING, 40 and above the carrier,
        // protocol and compression reports; 7 BUSY; 3, 4, 6 and 8 end the dial.
        const int code = std::stoi(std::string(r));
        if (code == 1 || code == 5 || (code >= 9 && code <= 39))
            return Said::Connect;
        if (code == 2 || code >= 40)
            return Said::Progress;
        return code == 7 ? Said::Busy : Said::Failed;
    }
    return Said::Failed;
}

// A dial given up: a character stops a modem still dialling, and DTR going low hangs up
// one that got through meanwhile.
void abandon(Carrier &line) {
    line.send("\r");
    line.pulseDtr();
}

} // namespace

DialResult dial(Carrier &line, std::string_view init, std::string_view number, double seconds) {
    drain(line);
    std::string pending;
    if (!init.empty() && (!line.send(std::string(init) + "\r") || !isOk(resultLine(line, 2.0, pending))))
        return {};
    pending.clear();
    if (!line.send("ATDT" + std::string(number) + "\r"))
        return {};
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (true) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const auto verdict = left > 0 ? resultLine(line, left, pending) : std::nullopt;
        if (!verdict) {
            abandon(line);
            return {};
        }
        switch (meaning(*verdict)) {
        case Said::Progress:
            continue;
        case Said::Busy:
            return {-2, 0};
        case Said::Failed:
            // The modem's own verdicts end the dial; anything else may hide a call.
            if (!(*verdict == "NO CARRIER" || *verdict == "ERROR" || *verdict == "NO DIALTONE" ||
                  *verdict == "NO ANSWER" || *verdict == "3" || *verdict == "4" || *verdict == "6" || *verdict == "8"))
                abandon(line);
            return {};
        case Said::Connect: {
            DialResult r{0, 0};
            const std::string_view rest =
                common::trimBlanks(std::string_view(*verdict).substr(std::min<size_t>(7, verdict->size())));
            for (char c : rest) {
                if (c < '0' || c > '9' || r.baud > 10000000)
                    break;
                r.baud = r.baud * 10 + (c - '0');
            }
            return r;
        }
        }
    }
}

bool hangUp(Carrier &line) {
    std::this_thread::sleep_for(Guard + std::chrono::milliseconds(100));
    drain(line);
    const double guard = std::chrono::duration<double>(Guard).count();
    std::string pending;
    if (line.send("+++") && isOk(resultLine(line, guard + 1.5, pending))) {
        pending.clear();
        return line.send("ATH0\r") && isOk(resultLine(line, 2.0, pending));
    }
    // A modem that does not take the escape is hung up by DTR going low.
    line.pulseDtr();
    return true;
}

void Modem::defaults() {
    static const int initial[Registers] = {0, 0, '+', '\r', '\n', '\b', 2, 50, 2, 6, 14, 95, 50};
    std::copy(std::begin(initial), std::end(initial), s_);
    echo_ = verbose_ = true;
    quiet_ = false;
    selected_ = 0;
}

void Modem::endCall() {
    if (state_ != State::Command)
        hangUp_();
    state_ = State::Command;
    pluses_ = 0;
}

void Modem::dropDtr() { endCall(); }

Modem::Output Modem::feed(std::string_view bytes, Clock::time_point now) {
    Output out;
    for (char b : bytes) {
        const unsigned char u = static_cast<unsigned char>(b);
        if (state_ == State::Online) {
            const bool escape = s_[2] <= 127 && u == s_[2];
            if (pluses_ > 0 && !(escape && pluses_ < 3)) {
                // Not an escape after all: the pluses were data.
                out.data.append(static_cast<size_t>(pluses_), static_cast<char>(s_[2]));
                pluses_ = 0;
            }
            if (escape && (pluses_ > 0 || now - lastByte_ >= guard())) {
                ++pluses_;
                plusesAt_ = now;
            } else {
                out.data += b;
            }
            lastByte_ = now;
            continue;
        }
        out.data += b;
        lastByte_ = now;
        lineByte(b, out);
    }
    return out;
}

void Modem::lineByte(char b, Output &out) {
    // A frame on the line is data for the terminals, whatever its payload spells; bytes that
    // looked like one and fail its check are taken as they are after all.
    if (!frame_.empty() || b == static_cast<char>(wire::Soh)) {
        frame_ += b;
        if (frame_.size() < wire::HeaderBytes)
            return;
        const size_t n = static_cast<unsigned char>(frame_[wire::LengthAt]);
        if (n <= wire::MaxPayload && frame_.size() < wire::HeaderBytes + n + wire::CheckBytes)
            return;
        std::string bytes = std::move(frame_);
        frame_.clear();
        wire::Reader reader;
        reader.feed(bytes);
        if (n <= wire::MaxPayload && reader.next())
            return;
        commandByte(bytes[0], out);
        for (size_t i = 1; i < bytes.size(); ++i)
            lineByte(bytes[i], out);
        return;
    }
    commandByte(b, out);
}

void Modem::commandByte(char b, Output &out) {
    const unsigned char u = static_cast<unsigned char>(b);
    if (echo_)
        out.reply += b;
    if (u == s_[3]) {
        out.reply += command(line_);
        line_.clear();
    } else if (u == s_[5]) {
        if (!line_.empty())
            line_.pop_back();
    } else if (u >= 0x20 && u < 0x7F) {
        line_ += b;
        if (line_.size() > 255)
            line_.clear(); // longer than the modem's buffer: noise
    }
}

Modem::Output Modem::tick(Clock::time_point now) {
    Output out;
    // A frame's bytes come in one go: a start that stalls was no frame.
    if (!frame_.empty() && now - lastByte_ >= std::chrono::milliseconds(100)) {
        std::string bytes = std::move(frame_);
        frame_.clear();
        commandByte(bytes[0], out);
        for (size_t i = 1; i < bytes.size(); ++i)
            lineByte(bytes[i], out);
        return out;
    }
    if (state_ != State::Online || pluses_ == 0 || now - plusesAt_ < guard())
        return out;
    if (pluses_ == 3) {
        state_ = State::OnlineCommand;
        line_.clear();
        out.reply = result(0, "OK");
    } else {
        out.data.append(static_cast<size_t>(pluses_), static_cast<char>(s_[2]));
    }
    pluses_ = 0;
    return out;
}

std::string Modem::result(int code, std::string_view words) const {
    if (quiet_)
        return {};
    const std::string cr(1, static_cast<char>(s_[3])), lf(1, static_cast<char>(s_[4]));
    if (!verbose_)
        return std::to_string(code) + cr;
    return cr + lf + std::string(words) + cr + lf;
}

std::string Modem::command(const std::string &text) {
    // As a modem does, wait for "AT": what came before it on the line is noise.
    std::string_view line = text;
    size_t at = 0;
    while (at + 1 < line.size() && !startsWithAt(line.substr(at)))
        ++at;
    line = line.substr(at);
    if (!startsWithAt(line))
        return {};
    std::string rest;
    std::vector<size_t> from; // where each letter of `rest` stands in the line
    for (size_t k = 2; k < line.size(); ++k)
        if (line[k] != ' ') {
            rest += static_cast<char>(std::toupper(static_cast<unsigned char>(line[k])));
            from.push_back(k);
        }
    const std::string error = result(4, "ERROR");
    std::string info; // text lines before the result
    size_t i = 0;
    // The number after a command letter; `fallback` when none is written.
    auto number = [&](int fallback) {
        if (i >= rest.size() || !std::isdigit(static_cast<unsigned char>(rest[i])))
            return fallback;
        int v = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && v < 1000)
            v = v * 10 + (rest[i++] - '0');
        return v;
    };
    auto infoLine = [&](std::string_view t) {
        const std::string cr(1, static_cast<char>(s_[3])), lf(1, static_cast<char>(s_[4]));
        info += (verbose_ ? cr + lf : std::string()) + std::string(t) + cr + lf;
    };
    while (i < rest.size()) {
        const char letter = rest[i++];
        switch (letter) {
        case 'D': {
            if (state_ != State::Command)
                return info + error;
            // The rest of the line is the number, after its T or P.
            std::string_view number = common::trimBlanks(i < rest.size() ? line.substr(from[i]) : std::string_view());
            if (!number.empty() && std::strchr("TtPp", number[0]))
                number = common::trimBlanks(number.substr(1));
            const std::string verdict = dialler_(std::string(number));
            if (verdict.rfind("CONNECT", 0) == 0) {
                state_ = State::Online;
                lastByte_ = Clock::time_point{};
                return info + result(1, verdict);
            }
            return info + (verdict == "BUSY" ? result(7, verdict) : result(3, "NO CARRIER"));
        }
        case 'E':
        case 'V':
        case 'Q': {
            const int v = number(0);
            if (v > 1)
                return info + error;
            (letter == 'E' ? echo_ : letter == 'V' ? verbose_ : quiet_) = v == 1;
            break;
        }
        case 'Z':
            if (number(0) > 1)
                return info + error;
            endCall();
            defaults();
            break;
        case 'H':
            if (number(0) == 0)
                endCall();
            break;
        case 'O':
            number(0);
            if (state_ == State::Command)
                return info + result(3, "NO CARRIER");
            state_ = State::Online;
            lastByte_ = Clock::time_point{};
            return info + result(1, "CONNECT");
        case 'I':
            switch (number(0)) {
            case 0: infoLine("3360"); break;
            case 3: infoLine("OSTREL LINE MODEM"); break;
            case 4: infoLine("ostrel-termsim Hayes modem"); break;
            default: return info + error;
            }
            break;
        case 'S': {
            const int n = number(-1);
            if (n < 0 || n >= Registers)
                return info + error;
            selected_ = n;
            if (i < rest.size() && rest[i] == '=') {
                ++i;
                const int v = number(-1);
                if (v < 0 || v > 255)
                    return info + error;
                s_[n] = v;
            } else if (i < rest.size() && rest[i] == '?') {
                ++i;
                char value[8];
                std::snprintf(value, sizeof value, "%03d", s_[n]);
                infoLine(value);
            }
            break;
        }
        case '?': {
            char value[8];
            std::snprintf(value, sizeof value, "%03d", s_[selected_]);
            infoLine(value);
            break;
        }
        case '&':
            if (i >= rest.size())
                return info + error;
            switch (rest[i++]) {
            case 'F': number(0); defaults(); break;
            case 'C':
            case 'D':
            case 'K':
            case 'W': number(0); break;
            default: return info + error;
            }
            break;
        case 'X':
        case 'M':
        case 'L':
        case 'B':
        case 'W':
            number(0);
            break;
        default:
            return info + error;
        }
    }
    return info + result(0, "OK");
}

} // namespace ostrelsim::hayes
