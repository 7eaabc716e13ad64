/*
 * Computes the next state, counter and cell look of a terminal from its present ones and a poll
 * result. Nothing is stored here, so the caller has to write the returned state and counter back
 * before the next result. A missed answer in states 1, 2, 4 and 5 goes through one shared rule.
 */
#include "pollctl/statustable.h"

namespace pollctl {

namespace {
// A missed answer lowers the counter; below 1 the terminal is lost.
StatusStep missed(int16_t state, int16_t alive) {
    // A counter of 3 drops to 2 and keeps the state; a counter of 1 drops to 0, which gives state
    // 0, the absent look and event 0.
    const int16_t lowered = static_cast<int16_t>(alive - 1);
    if (lowered < 1)
        return {0, lowered, CellLook::Absent, false, 0};
    return {state, lowered};
}
} // namespace

StatusStep applyPollResult(int16_t state, int16_t alive, int r) {
    switch (state) {
    case 0:
        switch (r) {
        case PollError:
            return {3, 0, CellLook::Fault};
        case Answered:
            return {4, 1, CellLook::MarkYellow, false, 4};
        case MessageWaiting:
            return {4, 1, CellLook::MarkYellow};
        default:
            return {0, 0};
        }
    case 1:
        switch (r) {
        case NoAnswer:
            return missed(1, alive);
        case Answered:
            // The counter goes back to 1, not up, so the next missed answer already loses the
            // terminal.
            return {1, 1, CellLook::MarkBlue, true};
        case MessageWaiting:
            return {5, alive, CellLook::MarkGreen};
        case PollError:
            return {2, alive, CellLook::Fault};
        }
        break;
    case 2:
        if (r == NoAnswer)
            return missed(2, alive);
        if (r == Answered)
            return {1, 1, CellLook::MarkBlue};
        break;
    case 3:
        if (r == NoAnswer)
            return {0, alive, CellLook::Absent};
        if (r == Answered)
            return {4, alive, CellLook::MarkYellow, false, 4};
        break;
    case 4:
        switch (r) {
        case NoAnswer:
            return missed(4, alive);
        case Answered:
            return {1, 1, CellLook::MarkBlue, false, 1};
        case MessageWaiting:
            return {1, 1, CellLook::MarkBlue};
        case PollError:
            return {2, alive, CellLook::Fault};
        }
        break;
    case 5:
        if (r == NoAnswer)
            return missed(5, alive);
        if (r == Answered)
            return {1, 1, CellLook::MarkBlue};
        break;
    default:
        break;
    }
    // Pairs without a rule, such as MessageWaiting in state 2 or PollError in state 5, leave state
    // and counter as they are.
    return {state, alive};
}

std::string twoDigitMark(int address) {
    // The second modulo keeps both digits valid for negative input: -7 gives 93, while 254 gives
    // 54.
    const int m = ((address % 100) + 100) % 100;
    return {static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), ' '};
}

uint32_t lookColour(CellLook look) {
    switch (look) {
    case CellLook::Absent:
    case CellLook::MarkYellow:
        return colour::yellow;
    case CellLook::Fault:
        return colour::red;
    case CellLook::MarkBlue:
        return colour::blue;
    case CellLook::MarkGreen:
        return colour::green;
    case CellLook::Unchanged:
        break;
    }
    return 0;
}

} // namespace pollctl
