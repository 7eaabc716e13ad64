// Test entry point for tests that need a QApplication: forces the offscreen platform
// when none is set, and a simulated line that answers at once unless a test asks for time.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("MOXTREL_SIM_TIME"))
        qputenv("MOXTREL_SIM_TIME", "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
