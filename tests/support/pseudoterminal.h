// A pseudo-terminal held open for a test: its slave's path stands for a serial device.
#pragma once

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            name = QFile::decodeName(ptsname(master));
    }
    ~PseudoTerminal() {
        if (master >= 0)
            ::close(master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    int master = -1;
    QString name; // empty when none could be had
};

} // namespace testsupport
