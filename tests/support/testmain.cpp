// Test entry point for tests that need a QApplication: forces the offscreen platform
// when none is set, a simulated line that answers at once and polls on the calling thread,
// unless a test asks for time or the polling thread.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("MOXTREL_SIM_TIME"))
        qputenv("MOXTREL_SIM_TIME", "0");
    if (qEnvironmentVariableIsEmpty("MOXTREL_POLL_THREAD"))
        qputenv("MOXTREL_POLL_THREAD", "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
