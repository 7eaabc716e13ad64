// What the console benchmarks share: the process's resident size, and a main that runs
// them offscreen on the instant simulated line with a settings folder of their own.
#pragma once

#include "platform/desktop.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

inline long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline int runConsoleBenchmarks(int argc, char **argv) {
    qputenv("MOXTREL_SIM_TIME", "0"); // the console's own work, not the line's
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings; // the main window writes its settings file on close
    platform::setDataFolder(settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
