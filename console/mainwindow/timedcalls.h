// The main window's timed calls: a call's elapsed seconds shown in the window's label.
#pragma once

#include "common/numbers.h"
#include "platform/uiservices.h"

#include <QElapsedTimer>
#include <QLabel>
#include <cstdint>
#include <utility>

namespace console {

// A call's elapsed seconds in the window's elapsed-time label: "###.##" for the file calls,
// two digits before the point for the commands.
inline void showElapsed(QLabel *elapsed, double seconds, common::ElapsedPattern pattern) {
    elapsed->setText(QString::fromStdString(common::elapsedText(seconds, pattern)));
}

// One call, timed into the label.
template <typename Call>
int32_t timedCall(QLabel *elapsed, Call call, common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    QElapsedTimer clock;
    clock.start();
    const int32_t result = call();
    showElapsed(elapsed, static_cast<double>(clock.nsecsElapsed()) / 1e9, pattern);
    return result;
}

// The same under the busy cursor.
template <typename Call>
int32_t busyTimedCall(QLabel *elapsed, Call call, common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    platform::BusyCursor busy;
    return timedCall(elapsed, std::move(call), pattern);
}

} // namespace console
