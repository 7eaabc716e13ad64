// A 64 KB SendFile at 9600 baud (about 70 s on the wire), pressed on the main window as
// the operator presses it: while it runs, a 10 ms timer on the window's thread must come
// at most 16 ms late at the 99th percentile, and the transfer must take no more than 2%
// longer than the same transfer made with the window frozen (straight on its thread).
//
// Counters: late_p99_ms, late_max_ms, ticks (the timer's, during the alive transfer),
// alive_s and frozen_s (the transfers' times), slower_pct (alive against frozen).
// The targets are checked here: a run that misses one ends with an error.
#include "mainwindow/linecalls.h"
#include "mainwindow/mainform.h"
#include "platform/desktop.h"
#include "platform/widgets.h"
#include "simulator/ostrelsim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFileBytes = 64 * 1024;
constexpr int kTickMs = 10;

QByteArray pcFile() {
    QByteArray bytes;
    for (int i = 0; bytes.size() < kFileBytes; ++i)
        bytes += "record " + QByteArray::number(i).rightJustified(5, '0') + ' ' + QByteArray(48, 'z') + "\r\n";
    bytes.truncate(kFileBytes);
    return bytes;
}

struct Transfer {
    double seconds = 0;
    QString result;
    std::vector<double> lateMs; // each tick's lateness behind its due time
};

// One SendFile through the window's button; with `ticking`, a 10 ms timer runs meanwhile.
Transfer sendOnce(console::MainForm &form, const QString &path, bool ticking) {
    auto *orig = form.findChild<platform::ClickLabel *>(QStringLiteral("lblSendOrig"));
    orig->setTag(path);
    orig->setText(QStringLiteral("big.txt"));
    form.findChild<QLineEdit *>(QStringLiteral("txtSendFile"))->setText(QStringLiteral("BIG"));
    Transfer t;
    QElapsedTimer since;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    qint64 due = kTickMs * 1000000LL;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed();
        t.lateMs.push_back(static_cast<double>(std::max<qint64>(0, now - due)) / 1e6);
        due = now + kTickMs * 1000000LL; // a repeating timer counts its interval from the tick
    });
    QElapsedTimer clock;
    since.start();
    if (ticking)
        tick.start();
    clock.start();
    form.cmdSendFileClick();
    t.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    t.result = form.findChild<QLabel *>(QStringLiteral("lblSendFile"))->text();
    return t;
}

void BM_SendFile64KAt9600WindowAlive(benchmark::State &state) {
    QTemporaryDir dir;
    platform::setDataFolder(dir.path());
    ostrelsim_reset();
    ostrelsim_load_world_text("terminal 1\n");
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pcFile());
    }
    {
        QFile ini(dir.filePath(QStringLiteral("Moxtrel.INI")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[CommPort]\r\nOptMode=3\r\nBaud=96\r\n");
    }
    console::MainForm form;
    form.show();
    if (!form.startUp({QStringLiteral("moxtrel"), QStringLiteral("/DEFCOM")})) {
        state.SkipWithError("start-up failed");
        return;
    }
    ostrelsim_set_timing(1);
    Transfer alive, frozen;
    for (auto _ : state) {
        alive = sendOnce(form, path, true);
        form.lineCalls().detach(); // the call straight on the window's thread: frozen
        frozen = sendOnce(form, path, false);
        form.lineCalls().attach();
    }
    ostrelsim_set_timing(0);
    if (alive.result != frozen.result || alive.result.toInt() <= 0) {
        state.SkipWithError("the transfers did not both arrive whole");
        return;
    }
    std::vector<double> late = alive.lateMs;
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 1e9 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    const double slower = (alive.seconds / frozen.seconds - 1.0) * 100.0;
    state.counters["late_p99_ms"] = p99;
    state.counters["late_max_ms"] = late.empty() ? 0 : late.back();
    state.counters["ticks"] = static_cast<double>(late.size());
    state.counters["alive_s"] = alive.seconds;
    state.counters["frozen_s"] = frozen.seconds;
    state.counters["slower_pct"] = slower;
    if (p99 > 16.0)
        state.SkipWithError("the window's timer is late by more than 16 ms at the 99th percentile");
    else if (slower > 2.0)
        state.SkipWithError("the transfer takes more than 2% longer than with the window frozen");
}
BENCHMARK(BM_SendFile64KAt9600WindowAlive)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
