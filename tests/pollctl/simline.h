// The simulated line as the control's tests see it: a fresh built-in world with the
// line opened, and the stand-in's call log.
#pragma once

#include "linklibs/binding.h"
#include "simulator/ostrelsim.h"

#include <string>
#include <vector>

namespace simline {

// Built-in world, answering at once: terminals 1, 2, 5 (three waiting messages), 7 (answers every other
// time), 12 (always garbled) and 254.
inline void openFreshLine() {
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    linklibs::Vel58c::instance().InitV58(1, 2, 254, 0);
    ostrelsim_clear_log();
}

inline std::vector<std::string> callLog() {
    std::string text(ostrelsim_call_log(nullptr, 0) + 1, '\0');
    ostrelsim_call_log(text.data(), text.size());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (const std::string rest = text.substr(start, text.find('\0', start) - start); !rest.empty())
        lines.push_back(rest);
    return lines;
}

// Calls of one function, as logged ("PollTerm(5) = 2").
inline std::vector<std::string> calls(const std::string &function) {
    std::vector<std::string> out;
    for (const std::string &line : callLog())
        if (line.rfind(function + "(", 0) == 0)
            out.push_back(line);
    return out;
}

// The addresses PollTerm was called for, in order.
inline std::vector<int> polledAddresses() {
    std::vector<int> out;
    for (const std::string &line : calls("PollTerm"))
        out.push_back(std::stoi(line.substr(9)));
    return out;
}

} // namespace simline
