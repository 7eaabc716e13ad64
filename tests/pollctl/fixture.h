// A Tarnex on a host window, on a freshly opened simulated line, with scripted message
// boxes. The status tables are shared by every control of the process, so each test
// starts them empty.
#pragma once

#include "pollctl/monitorwindow.h"
#include "pollctl/shared.h"
#include "pollctl/tarnex.h"
#include "pollctl/termcell.h"
#include "scriptedui.h"
#include "simline.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

// Readable QString in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

class TarnexFixture : public ::testing::Test {
protected:
    void SetUp() override {
        simline::openFreshLine();
        pollctl::shared().clearStatusTables();
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 120, 400, 300);
        tarnex = new pollctl::Tarnex(host.get());
    }

    pollctl::MonitorWindow *monitor() const { return pollctl::shared().monitor.data(); }
    template <typename T> T *face(const char *name) const { return tarnex->findChild<T *>(QLatin1String(name)); }
    template <typename T> T *onMonitor(const char *name) const {
        return monitor() ? monitor()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    pollctl::TermCell *cell(int i) const {
        return monitor() ? monitor()->findChild<pollctl::TermCell *>(QStringLiteral("lblTermStatus_%1").arg(i))
                         : nullptr;
    }

    testsupport::ScriptedUi ui;
    std::unique_ptr<QWidget> host;
    pollctl::Tarnex *tarnex = nullptr;
};

inline uint32_t textColour(const pollctl::TermCell *c) { return c->textColour(); }
inline uint32_t fillColour(const pollctl::TermCell *c) { return c->backColour(); }
inline uint32_t fillColour(const QWidget *w) { return w->palette().color(QPalette::Window).rgb() & 0xFFFFFFu; }
