// The main window's timed calls: a call's elapsed seconds shown in the window's label.
#pragma once

#include "common/numbers.h"
#include "platform/uiservices.h"
#include "session/session.h"

#include <QLabel>
#include <utility>

namespace console {

// A call's elapsed seconds in the window's elapsed-time label: "###.##" for the file calls,
// two digits before the point for the commands.
inline void showElapsed(QLabel *elapsed, double seconds, common::ElapsedPattern pattern) {
    elapsed->setText(QString::fromStdString(common::elapsedText(seconds, pattern)));
}

// One call, its elapsed seconds (as the session timed it on the line) into the label.
template <typename Call>
session::CallResult timedCall(QLabel *elapsed, Call call,
                              common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    const session::CallResult r = call();
    showElapsed(elapsed, r.seconds, pattern);
    return r;
}

// The same under the busy cursor.
template <typename Call>
session::CallResult busyTimedCall(QLabel *elapsed, Call call,
                                  common::ElapsedPattern pattern = common::ElapsedPattern::NoLeadingZero) {
    platform::BusyCursor busy;
    return timedCall(elapsed, std::move(call), pattern);
}

} // namespace console
