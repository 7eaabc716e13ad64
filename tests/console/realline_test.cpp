// The console on a real device: COM1 is a pseudo-terminal with ostrel-termsim at its far
// end, and the operator's commands and file transfers cross it.
#include "consolefixture.h"
#include "../simulator/termsimproc.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using testsupport::ConsoleFixture;

namespace {

class ConsoleOnRealLine : public ConsoleFixture {
protected:
    void click(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    QString text(const char *name) { return find<QLabel>(name)->text(); }
};

TEST_F(ConsoleOnRealLine, CommandsAndFilesCrossThePseudoTerminal) {
    const QString world = path("world.txt");
    {
        QFile f(world);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("terminal 1\nfile A XA\n|one\nfile A XBB\n|two\n|lines\n");
    }
    simtest::TermSim sim({"--instant", "--world", world.toStdString()});
    ASSERT_TRUE(sim.ready());
    setSetting("CommPort", "OptMode", "3");
    ASSERT_TRUE(start({"/DEFCOM"}));
    ASSERT_NE(text("lblInit"), "-1");

    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ECHO far away"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(text("lblSend"), "0");
    auto *log = find<QListWidget>("lstReply");
    ASSERT_GT(log->count(), 0);
    EXPECT_EQ(log->item(log->count() - 1)->text(), "far away");

    find<QLineEdit>("txtPattern")->setText(QStringLiteral("X*"));
    click("cmdListFiles");
    EXPECT_EQ(text("lblListFiles"), "2");
    auto *files = find<QListWidget>("lstListFiles");
    ASSERT_EQ(files->count(), 2);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(files->item(1)).center());
    const QString saved = path("xbb.txt");
    scripted->chooseFiles({saved});
    click("cmdRecvFile");
    EXPECT_EQ(text("lblRecFile"), "2");
    QFile in(saved);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("two\r\nlines\r\n"));

    // It was the far end that answered.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_NE(sim.errors().find(" frames served"), std::string::npos) << sim.errors();
    EXPECT_EQ(sim.errors().find(": 0 frames served"), std::string::npos) << sim.errors();
}

} // namespace
