// moxtrel-shot as the picture scripts run it: a copy with its own settings file, offscreen,
// on the simulated line. The settings dialog that a start without /DEFCOM opens is saved
// beside the main picture and closed, as nobody is there to close it.
#include "consolefixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Shot {
    int exitCode = -1; // -1: it crashed or did not end
    QString said;      // its standard error
};

Shot runShot(const QStringList &arguments) {
    testsupport::ProgramCopy copy("", QStringLiteral("moxtrel-shot"));
    copy.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.environment.insert(QStringLiteral("MOXTREL_SIM_TIME"), QStringLiteral("0"));
    QProcess p;
    p.setProcessEnvironment(copy.environment);
    p.start(copy.program, arguments);
    p.closeWriteChannel();
    Shot shot;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return shot;
    }
    shot.said = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        shot.exitCode = p.exitCode();
    return shot;
}

TEST(ShotProgram, SavesTheMainWindowAtItsFixedSizeAndEachModalWindowOnTheWay) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QString main = pictures.filePath(QStringLiteral("main.png"));
    const Shot shot = runShot({QStringLiteral("--screenshot"), main});
    ASSERT_EQ(shot.exitCode, 0) << shot.said.toStdString();
    // 9720 by 6975 twips.
    EXPECT_EQ(QImage(main).size(), QSize(648, 465));
    EXPECT_FALSE(QImage(pictures.filePath(QStringLiteral("main-ConfigDialog.png"))).isNull());
}

TEST(ShotProgram, AMenuOfAControlTheWindowLacksEndsWithOneAndSaysSo) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QString picture = pictures.filePath(QStringLiteral("menu.png"));
    const Shot shot = runShot({QStringLiteral("/DEFCOM"), QStringLiteral("--screenshot"), picture,
                               QStringLiteral("--menu"), QStringLiteral("lstNothing")});
    EXPECT_EQ(shot.exitCode, 1);
    EXPECT_TRUE(shot.said.contains(QLatin1String("no control \"lstNothing\""))) << shot.said.toStdString();
    EXPECT_FALSE(QFile::exists(picture));
}

} // namespace
