// A 1,000-row command script against the simulated line (instant, so the line's own time
// does not hide the console's): the console may add at most 0.2 ms a row beyond the
// library calls, and the process must not grow over repeated runs.
//
// console_us_per_row = (script run - the same commands sent straight through the binding) / rows.
#include "bench/console/consolebench.h"
#include "mainwindow/mainform.h"
#include "state/settings.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "simulator/ostrelsim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>


namespace {

constexpr int kRows = 1000;

// Distinct commands of the kinds a rig sends: memory reads, parameters, echoes, the clock.
QStringList scriptRows() {
    QStringList rows;
    for (int i = 0; rows.size() < kRows; ++i) {
        switch (i % 5) {
        case 0:
            rows << QStringLiteral("MEM %1").arg((i * 16) & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
            break;
        case 1:
            rows << QStringLiteral("CFG %1 V%2").arg(10 + i % 80).arg(i);
            break;
        case 2:
            rows << QStringLiteral("ECHO row %1").arg(i);
            break;
        case 3:
            rows << QStringLiteral("CFG %1").arg(10 + i % 80);
            break;
        default:
            rows << QStringLiteral("DATE %");
            break;
        }
    }
    return rows;
}

QString writeScript(const QString &folder, const QStringList &rows) {
    QFile f(folder + QStringLiteral("/bench.opx"));
    f.open(QIODevice::WriteOnly);
    f.write(rows.join(QLatin1Char('\n')).toLatin1() + '\n');
    return f.fileName();
}

// The library's share: each row's command sent straight through the binding.
double libraryOnlySeconds(const QStringList &rows, const std::string &replyBuffer) {
    auto &dorvc = linklibs::Dorvc::instance();
    QElapsedTimer clock;
    clock.start();
    for (const QString &row : rows) {
        const QByteArray command =
            row == QLatin1String("DATE %") ? QByteArray("DATE 2261214090507") : console::toLibraryText(row);
        std::string buffer = replyBuffer;
        benchmark::DoNotOptimize(dorvc.SendCommand(command.constData(), buffer.data()));
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

void BM_Script1000Rows(benchmark::State &state) {
    QTemporaryDir folder; // the script's
    platform::setPcClock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
    console::WriteIniValue(QStringLiteral("CommPort"), QStringLiteral("OptMode"), QStringLiteral("3"));
    ostrelsim_reset();
    ostrelsim_set_timing(0);
    const QStringList rows = scriptRows();
    const QString script = writeScript(folder.path(), rows);
    auto form = std::make_unique<console::MainForm>();
    form->startUp({QStringLiteral("moxtrel"), QStringLiteral("/DEFCOM")});
    QCoreApplication::processEvents();

    if (form->runScript(script).failedRow != 0) { // warm-up run: fills the log and the history
        state.SkipWithError("the script failed");
        return;
    }
    QCoreApplication::processEvents();
    const long before = residentKilobytes();
    double scriptSeconds = 0;
    double librarySeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int failed = form->runScript(script).failedRow;
        scriptSeconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        QCoreApplication::processEvents(); // the log repaints once after the run, as in the window
        if (failed != 0)
            state.SkipWithError("the script failed");
        librarySeconds += libraryOnlySeconds(rows, form->state().ReplyBuffer);
    }
    const long after = residentKilobytes();
    const double runs = static_cast<double>(state.iterations());
    state.counters["console_us_per_row"] = (scriptSeconds - librarySeconds) / runs / kRows * 1e6;
    state.counters["script_us_per_row"] = scriptSeconds / runs / kRows * 1e6;
    state.counters["library_us_per_row"] = librarySeconds / runs / kRows * 1e6;
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_kb"] = static_cast<double>(after);
    form.reset();
    platform::setPcClock(QDateTime());
}
BENCHMARK(BM_Script1000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) { return runConsoleBenchmarks(argc, argv); }
