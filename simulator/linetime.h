// Time on the simulated lines: what an exchange costs and how long a caller waits for it.
//
// A line carries bytes at its baud rate (start bit, data bits, parity, stop bit), a terminal
// takes its answer delay, and silence costs the caller's time-out. Each line is busy until
// the end of its last exchange; a call sleeps until then, so a caller that comes straight
// back does not add its own sleep overshoot to the next exchange.
//
// Simulated time is on unless MOXTREL_SIM_TIME is "0" (tests) or a test switches it off.
#pragma once

#include <atomic>

#include <cstddef>

namespace ostrelsim {

enum class LineId { Terminal = 0, Poller = 1 };

bool timing();
void setTiming(bool on);
// Back to what MOXTREL_SIM_TIME says.
void resetTiming();

// The far end of a real line (ostrel-termsim): the bytes and the silences are timed where
// they are written and waited for, so a terminal's exchange costs only its answer delay.
bool bytesOnRealLine();
void setBytesOnRealLine(bool on);

// Seconds one character takes at `baud` with `bits` on the wire per character.
double byteSeconds(int baud, int bits);

// Bytes a payload takes on the wire once framed (see wire.h): its frames and the message check.
size_t framedBytes(size_t payload);

// Sleeps until the line is free again after an exchange of `seconds`, counting them.
// Does nothing while simulated time is off. With `stop`, the sleep ends early once it is
// set, the line free from then on; false then.
bool pace(LineId line, double seconds, const std::atomic<bool> *stop = nullptr);

// Seconds of line time spent since the last reset, time on or off.
double spentSeconds();
void resetSpent();

} // namespace ostrelsim
