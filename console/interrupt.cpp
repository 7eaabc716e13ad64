#include "console/interrupt.h"

namespace console {

namespace {
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) { interrupted = 1; }
} // namespace

InterruptStopsRun::InterruptStopsRun() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &previous_);
}

InterruptStopsRun::~InterruptStopsRun() { sigaction(SIGINT, &previous_, nullptr); }

bool InterruptStopsRun::happened() { return interrupted != 0; }

} // namespace console
