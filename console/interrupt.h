// Ctrl+C during a run without a window (a script, a rig): the first one asks the run to
// stop after the row or case in progress; a second one ends the program at once, as the
// handler is reset by the first. One guard at a time, for as long as the run lasts.
#pragma once

#include <csignal>

namespace console {

class InterruptStopsRun {
public:
    InterruptStopsRun();
    ~InterruptStopsRun();
    InterruptStopsRun(const InterruptStopsRun &) = delete;
    InterruptStopsRun &operator=(const InterruptStopsRun &) = delete;
    static bool happened();

private:
    struct sigaction previous_ {};
};

} // namespace console
