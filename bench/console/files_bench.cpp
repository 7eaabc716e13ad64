// Listing a full terminal drive (512 files fill the 8 KB list buffer) into the main
// window's file list happens while the operator waits: it must take well under 5 ms.
#include "mainwindow/mainform.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "simulator/ostrelsim.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Built on the first call and kept for the process, because Qt allows one QApplication and the
// benchmark library may enter the benchmark function several times.
QApplication &application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are static and constructed before
    // app, which makes them outlive it.
    static int argc = 1;
    static char name[] = "console_bench";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

std::string fullDrive() {
    std::string world = "terminal 1\n";
    char line[32];
    for (int i = 0; i < 512; ++i) {
        // Names run F0000 to F0511, all matching the F* pattern. The longest entry is 25
        // characters plus the terminator, which fits the 32-byte line.
        std::snprintf(line, sizeof line, "file A F%04d\n|record %d\n", i, i);
        world += line;
    }
    return world;
}

void BM_ListFilesFullDrive(benchmark::State &state) {
    application();
    QTemporaryDir settings;
    platform::setDataFolder(settings.path());
    ostrelsim_reset();
    ostrelsim_set_timing(0); // the console's own work, not the line's
    if (ostrelsim_load_world_text(fullDrive().c_str()) != 0) {
        state.SkipWithError("world not loaded");
        return;
    }
    auto &dorvc = linklibs::Dorvc::instance();
    dorvc.InitCOMM(1, 3, 57600, 0);
    dorvc.SetTerminal(0);
    {
        // The inner scope destroys the form before the channel closes and while the temporary
        // settings folder still exists.
        console::MainForm form;
        auto *list = form.findChild<QListWidget *>(QStringLiteral("lstListFiles"));
        form.findChild<QLineEdit *>(QStringLiteral("txtPattern"))->setText(QStringLiteral("F*"));
        for (auto _ : state) {
            form.cmdListFilesClick();
            benchmark::DoNotOptimize(list->count());
        }
        // Exactly 512 after repeated clicks shows that each listing replaces the previous rows and
        // that none are cut off.
        if (list->count() != 512)
            state.SkipWithError("the list does not hold 512 files");
        ostrelsim_clear_log();
    }
    dorvc.ExitCOMM();
    platform::setDataFolder(QString());
}
BENCHMARK(BM_ListFilesFullDrive)->Unit(benchmark::kMicrosecond);

} // namespace
