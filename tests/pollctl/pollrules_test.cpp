// The status table, polls per tick, sweep order and priority address, without a window.
#include "pollctl/module1.h"
#include "pollctl/statustable.h"

#include <gtest/gtest.h>
#include <vector>

using namespace pollctl;

namespace {

// Checks rule functions that take their state as arguments and hand the new state back in a
// result, so each test carries that state from call to call itself. Rows of kTable go through
// applyPollResult one by one, while run() chains the same function over a series of poll results
// to show what a terminal goes through. The Module1 tests do likewise with the sweep address, the
// poll counter and the previous range.
struct Row {
    int16_t state, alive;
    // The poll's result: 0 for no answer, 1 for a plain answer, 2 for a message, -1 for a fault.
    // The 7 in some rows stands for a result the rules do not name, which leaves the state as it
    // was.
    int r;
    int16_t newState, newAlive;
    CellLook look;
    // True in a single row, state 1 with the counter at 0 and a plain answer.
    bool grey;
    // -1 means that no event is raised; 0 is a real event, the loss of a terminal.
    int16_t event;
};

constexpr CellLook U = CellLook::Unchanged, Absent = CellLook::Absent, Fault = CellLook::Fault,
                   Yellow = CellLook::MarkYellow, Blue = CellLook::MarkBlue, Green = CellLook::MarkGreen;

// Every row of the transition table, plus the combinations it leaves alone.
const Row kTable[] = {
    // state 0: the counter is set to 0 first, whatever the result
    {0, 1, 7, 0, 0, U, false, -1},
    {0, 1, 0, 0, 0, U, false, -1},
    {0, 1, -1, 3, 0, Fault, false, -1},
    {0, 0, 1, 4, 1, Yellow, false, 4},
    {0, 0, 2, 4, 1, Yellow, false, -1},
    // state 1
    {1, 1, 0, 0, 0, Absent, false, 0},
    {1, 0, 0, 0, -1, Absent, false, 0},
    {1, 0, 1, 1, 1, Blue, true, -1},
    {1, 1, 2, 5, 1, Green, false, -1},
    {1, 1, -1, 2, 1, Fault, false, -1},
    {1, 1, 7, 1, 1, U, false, -1},
    // state 2
    {2, 1, 0, 0, 0, Absent, false, 0},
    {2, 0, 1, 1, 1, Blue, false, -1},
    {2, 1, -1, 2, 1, U, false, -1},
    {2, 1, 2, 2, 1, U, false, -1},
    // state 3
    {3, 0, -1, 3, 0, U, false, -1},
    {3, 0, 0, 0, 0, Absent, false, -1},
    {3, 0, 1, 4, 0, Yellow, false, 4},
    {3, 0, 2, 3, 0, U, false, -1},
    // state 4
    {4, 1, 0, 0, 0, Absent, false, 0},
    {4, 1, 1, 1, 1, Blue, false, 1},
    {4, 0, 2, 1, 1, Blue, false, -1},
    {4, 1, -1, 2, 1, Fault, false, -1},
    {4, 1, 7, 4, 1, U, false, -1},
    // state 5
    {5, 1, 0, 0, 0, Absent, false, 0},
    {5, 0, 1, 1, 1, Blue, false, -1},
    {5, 1, -1, 5, 1, U, false, -1},
    {5, 1, 2, 5, 1, U, false, -1},
};

TEST(StatusTable, EveryTransition) {
    for (const Row &row : kTable) {
        // Adds the row's inputs to a failure message, since all rows share the same checks.
        SCOPED_TRACE(testing::Message() << "state " << row.state << " alive " << row.alive << " r " << row.r);
        const StatusStep step = applyPollResult(row.state, row.alive, row.r);
        EXPECT_EQ(step.state, row.newState);
        EXPECT_EQ(step.alive, row.newAlive);
        EXPECT_EQ(step.look, row.look);
        EXPECT_EQ(step.greyBackground, row.grey);
        EXPECT_EQ(step.event, row.event);
    }
}

TEST(StatusTable, LookColours) {
    // Absent and MarkYellow have the same colour, so the transition rows compare looks and not
    // colours; a mix-up of the two would go unnoticed otherwise.
    EXPECT_EQ(lookColour(Absent), 0xFFFF00u);
    EXPECT_EQ(lookColour(Fault), 0xFF0000u);
    EXPECT_EQ(lookColour(Yellow), 0xFFFF00u);
    EXPECT_EQ(lookColour(Blue), 0x0000FFu);
    EXPECT_EQ(lookColour(Green), 0x00FF00u);
    EXPECT_EQ(twoDigitMark(7), "07 ");
    // Only the last two digits are kept, with a leading zero, so 123 and 23 get the same mark.
    EXPECT_EQ(twoDigitMark(123), "23 ");
    EXPECT_EQ(twoDigitMark(200), "00 ");
}

struct Outcome {
    // Gets one entry per result, while events only grows when one is raised and may be shorter.
    std::vector<int16_t> states;
    std::vector<int16_t> events;
};

// Starts a terminal at state 0 with its counter at 0 and feeds the state and counter of each step
// into the next. The results 1, 1, 0 lead through states 4, 1, 0.
Outcome run(std::initializer_list<int> results) {
    Outcome out;
    int16_t state = 0, alive = 0;
    for (int r : results) {
        const StatusStep step = applyPollResult(state, alive, r);
        state = step.state;
        alive = step.alive;
        out.states.push_back(state);
        if (step.event >= 0)
            out.events.push_back(step.event);
    }
    return out;
}

TEST(StatusTable, WorkedSequences) {
    Outcome found = run({1, 1, 0});
    EXPECT_EQ(found.states, (std::vector<int16_t>{4, 1, 0}));
    EXPECT_EQ(found.events, (std::vector<int16_t>{4, 1, 0}));

    Outcome faultThenSilent = run({-1, 0});
    EXPECT_EQ(faultThenSilent.states, (std::vector<int16_t>{3, 0}));
    // The terminal was never announced as found, so its silence after the fault raises no loss
    // either.
    EXPECT_TRUE(faultThenSilent.events.empty());

    Outcome faultThenAnswer = run({-1, 1});
    EXPECT_EQ(faultThenAnswer.states, (std::vector<int16_t>{3, 4}));
    EXPECT_EQ(faultThenAnswer.events, (std::vector<int16_t>{4}));

    // Messages from the start reach state 1 without any event.
    Outcome messages = run({2, 2});
    EXPECT_EQ(messages.states, (std::vector<int16_t>{4, 1}));
    EXPECT_TRUE(messages.events.empty());

    // A message in state 1 turns it green; a plain answer brings it back.
    Outcome green = run({1, 1, 2, 1});
    EXPECT_EQ(green.states, (std::vector<int16_t>{4, 1, 5, 1}));
    EXPECT_EQ(green.events, (std::vector<int16_t>{4, 1}));

    // Found after a fault, the counter was left at 0: the next miss loses it.
    Outcome fragile = run({-1, 1, 0});
    EXPECT_EQ(fragile.states, (std::vector<int16_t>{3, 4, 0}));
    EXPECT_EQ(fragile.events, (std::vector<int16_t>{4, 0}));
}

TEST(Module1, CalcPollsPerPeriod) {
    struct Case {
        // The polls do not simply grow with the range: 1 to 100 gives 25, one address more drops
        // it to 16, and a range of two gives 0.
        int first, last, polls;
    } cases[] = {{1, 50, 12}, {1, 254, 40}, {1, 30, 8}, {1, 2, 0}, {1, 100, 25}, {1, 101, 16}, {201, 253, 13}};
    for (const Case &c : cases)
        EXPECT_EQ(CalcPollsPerPeriod(c.first, c.last), c.polls) << c.first << ".." << c.last;
}

TEST(Module1, SweepRunsTheRangeThen254) {
    std::vector<int> order;
    std::vector<int> blinksAfter;
    int address = 1;
    // Two sweeps of 51 polls, 50 in the range and one to 254, make 102; the last two show the
    // third sweep starting again at 1.
    for (int i = 0; i < 104; ++i) {
        order.push_back(address);
        const SweepStep step = nextSweepAddress(address, 1, 50);
        // The flag comes with the step that leaves 254, so the address noted is the one just
        // polled, not the next.
        if (step.sweepEnded)
            blinksAfter.push_back(address);
        address = step.next;
    }
    std::vector<int> expected;
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int a = 1; a <= 50; ++a)
            expected.push_back(a);
        expected.push_back(254);
    }
    expected.push_back(1);
    expected.push_back(2);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(blinksAfter, (std::vector<int>{254, 254}));

    // An address past the range (a one-shot poll) goes on with 254.
    EXPECT_EQ(nextSweepAddress(200, 1, 50).next, 254);
    EXPECT_EQ(nextSweepAddress(254, 101, 150).next, 101);
    // From the starting colour the first step goes to the darker grey, and from then on the two
    // greys alternate.
    EXPECT_EQ(nextSweepColour(0xFFC080), 0x808080u);
    EXPECT_EQ(nextSweepColour(0x808080), 0xC0C0C0u);
    EXPECT_EQ(nextSweepColour(0xC0C0C0), 0x808080u);
}

TEST(Module1, PriorityAddressTakesEverySeventhPoll) {
    // Counting starts at 1, since a counter of 0 switches the priority poll off and stays 0.
    int16_t counter = 1;
    int cur = 10;
    std::vector<int> polled;
    for (int i = 0; i < 14; ++i) {
        const PollChoice c = choosePollAddress(0, cur, 99, counter);
        counter = c.pollCounter;
        polled.push_back(c.address);
        // The sweep stands still during a priority poll, so no address is skipped: 15 is followed
        // by 99 and then by 16.
        if (!c.priority)
            ++cur;
    }
    EXPECT_EQ(polled, (std::vector<int>{10, 11, 12, 13, 14, 15, 99, 16, 17, 18, 19, 20, 21, 99}));

    // A pending one-shot poll goes first; the priority poll follows it.
    const PollChoice oneShot = choosePollAddress(9, 16, 99, kPriorityEvery);
    EXPECT_EQ(oneShot.address, 9);
    EXPECT_TRUE(oneShot.fromPollThis);
    EXPECT_EQ(choosePollAddress(0, 10, 99, oneShot.pollCounter).address, 99);

    // Before the first start, and for an address no terminal has, there is no priority poll.
    EXPECT_EQ(choosePollAddress(0, 10, 99, 0).address, 10);
    EXPECT_EQ(choosePollAddress(0, 10, 99, 0).pollCounter, 0);
    for (int bad : {0, -4, 255}) {
        const PollChoice c = choosePollAddress(0, 10, bad, kPriorityEvery);
        EXPECT_EQ(c.address, 10);
        EXPECT_FALSE(c.priority);
    }
}

TEST(Module1, RangeRules) {
    struct Case {
        const char *name;
        int first, count, prevFirst, prevLast;
        // This is first + count - 1, held at 253: 201 with a count of 100 would give 300. A count
        // below 1 is taken as 1, so 10 with 0 ends at 10.
        int last;
        bool capped;
        // The order matters to whoever applies the spans. In the capped case 51 to 253 is shown
        // and 1 to 200 hidden; hiding first would leave 51 to 200 visible outside the new range.
        std::pair<int, int> hideAtEnd, showAtEnd, hideAtStart, showAtStart; // {1, 0}: none
    } cases[] = {
        {"more terminals", 1, 100, 1, 50, 100, false, {1, 0}, {51, 100}, {1, 0}, {1, 0}},
        {"fewer terminals", 1, 20, 1, 50, 20, false, {21, 50}, {1, 0}, {1, 0}, {1, 0}},
        {"capped at 253", 201, 100, 1, 50, 253, true, {1, 0}, {51, 253}, {1, 200}, {1, 0}},
        {"start moves down", 51, 50, 101, 150, 100, false, {101, 150}, {1, 0}, {1, 0}, {51, 100}},
        {"first window (prev 0)", 1, 50, 0, 0, 50, false, {1, 0}, {1, 50}, {0, 0}, {1, 0}},
        {"count below 1 is one terminal", 10, 0, 10, 20, 10, false, {11, 20}, {1, 0}, {1, 0}, {1, 0}},
    };
    // Turns a span into a pair, which GoogleTest can compare and print.
    auto pair = [](pollctl::CellSpan s) { return std::make_pair(s.from, s.to); };
    for (const Case &c : cases) {
        const pollctl::RangeUpdate r = pollctl::updateRange(c.first, c.count, c.prevFirst, c.prevLast);
        EXPECT_EQ(r.last, c.last) << c.name;
        EXPECT_EQ(r.capped, c.capped) << c.name;
        EXPECT_EQ(pair(r.hideAtEnd), c.hideAtEnd) << c.name;
        EXPECT_EQ(pair(r.showAtEnd), c.showAtEnd) << c.name;
        EXPECT_EQ(pair(r.hideAtStart), c.hideAtStart) << c.name;
        EXPECT_EQ(pair(r.showAtStart), c.showAtStart) << c.name;
    }
    EXPECT_EQ(pollctl::typedRangeCount(30), 30);
    EXPECT_EQ(pollctl::typedRangeCount(0), 50);
    EXPECT_EQ(pollctl::typedRangeCount(-5), 50);
    // A typed 0 keeps the start in force, here 51. Other values are brought into 1 to 253, so 300
    // becomes 253 and -4 becomes 1.
    EXPECT_EQ(pollctl::typedRangeStart(0, 51), 51);
    EXPECT_EQ(pollctl::typedRangeStart(7, 51), 7);
    EXPECT_EQ(pollctl::typedRangeStart(300, 51), 253);
    EXPECT_EQ(pollctl::typedRangeStart(-4, 51), 1);
}

} // namespace
