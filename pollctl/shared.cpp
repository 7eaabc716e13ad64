/*
 * Holds the process's one set of shared items, made on the first call, and gives a new control its
 * start values.
 */
#include "pollctl/shared.h"

#include "pollctl/monitorwindow.h"

namespace pollctl {

TarnexShared &shared() {
    static TarnexShared items;
    return items;
}

void TarnexShared::resetForNewControl() {
    TarnexShared fresh;
    fresh.tables = tables;
    fresh.monitor = monitor;
    fresh.version = QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
    *this = std::move(fresh);
}

} // namespace pollctl
