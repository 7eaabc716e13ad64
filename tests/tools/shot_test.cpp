// moxtrel-shot as the picture scripts run it: a copy with its own settings file, offscreen,
// on the simulated line. The settings dialog that a start without /DEFCOM opens is saved
// beside the main picture and closed, as nobody is there to close it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ShotProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString bin = QCoreApplication::applicationDirPath();
        program = dir.filePath(QStringLiteral("moxtrel-shot"));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/moxtrel-shot"), program));
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MOXTREL_SIM_WORLD"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("0"));
        env.insert(QStringLiteral("MOXTREL_DORVC_LIB"), bin + QStringLiteral("/libdorvc.so"));
        env.insert(QStringLiteral("MOXTREL_VEL58C_LIB"), bin + QStringLiteral("/libvel58c.so"));
        env.insert(QStringLiteral("MOXTREL_PLUGIN_PATH"), bin);
    }
    // Runs the program to its end; gives its exit code and keeps what it wrote to stderr.
    int run(const QStringList &arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(program, arguments);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        said = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir dir;
    QString program;
    QProcessEnvironment env;
    QString said;
};

TEST_F(ShotProgram, SavesTheMainWindowAtItsFixedSizeAndEachModalWindowOnTheWay) {
    const QString shot = dir.filePath(QStringLiteral("main.png"));
    ASSERT_EQ(run({QStringLiteral("--screenshot"), shot}), 0) << said.toStdString();
    // 9720 by 6975 twips.
    EXPECT_EQ(QImage(shot).size(), QSize(648, 465));
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("main-ConfigDialog.png"))).isNull());
}

TEST_F(ShotProgram, AMenuOfAControlTheWindowLacksEndsWithOneAndSaysSo) {
    const QString shot = dir.filePath(QStringLiteral("menu.png"));
    EXPECT_EQ(run({QStringLiteral("/DEFCOM"), QStringLiteral("--screenshot"), shot, QStringLiteral("--menu"),
                   QStringLiteral("lstNothing")}),
              1);
    EXPECT_TRUE(said.contains(QLatin1String("no control \"lstNothing\""))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(shot));
}

} // namespace
