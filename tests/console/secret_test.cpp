// The password handed to SetPassword stays a secret: after a whole run it is in no file,
// no call log line, no output and no text that a window shows.
#include "setupfixture.h"

#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <cstring>
#include <sys/prctl.h>

using testsupport::SetupFixture;

namespace {
// Unusual enough that finding it anywhere means it came from the password box.
const char *const Secret = "Qx7-secret-Pw";

class Secrets : public SetupFixture {};
} // namespace

TEST_F(Secrets, PasswordAppearsNowhereAfterARun) {
    world((std::string("terminal 1\n  password ") + Secret + "\n").c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(startInMode(3));
    QStringList shownWhileOpen;
    openWith("cmdMoreFunctions", [&](QDialog &d) {
        auto *password = in<QLineEdit>(d, "txtSetPassword");
        retype(password, QString::fromLatin1(Secret));
        click(d, "cmdSetPassword");
        EXPECT_EQ(text(d, "lblSetPassword"), "0");
        retype(in<QLineEdit>(d, "txtParamVal"), "new value");
        click(d, "cmdSetParam");
        EXPECT_EQ(text(d, "lblretParam"), "0") << "the password was taken";
        click(d, "cmdGetAllParameters");
        scripted->chooseFiles({path("params.txt")});
        click(d, "cmdSaveParms");
        for (const QLineEdit *box : d.findChildren<QLineEdit *>())
            shownWhileOpen << box->displayText();
        for (const QLabel *label : d.findChildren<QLabel *>())
            shownWhileOpen << label->text() << label->toolTip();
    });
    form->close(); // shutdown writes the settings file
    form.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    const QByteArray secret(Secret);
    EXPECT_EQ(callLog().find(Secret), std::string::npos) << callLog();
    EXPECT_NE(callLog().find("SetPassword(\"***\") = 0"), std::string::npos);
    EXPECT_EQ(out.find(Secret), std::string::npos);
    EXPECT_EQ(err.find(Secret), std::string::npos);
    for (const QString &shown : shownWhileOpen)
        EXPECT_FALSE(shown.contains(QString::fromLatin1(Secret))) << shown.toStdString();
    for (const auto &m : scripted->messages)
        EXPECT_FALSE(m.text.contains(QString::fromLatin1(Secret)));
    int files = 0;
    for (QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
        ++files;
    }
    EXPECT_GE(files, 3) << "settings file, cfgs.txt and the saved list were looked at";
}

// No core dump can hold the password while the window is open, and closing it overwrites
// the text the box held (a copy that shares it reads as zeros afterwards).
TEST_F(Secrets, PasswordIsUndumpableWhileHeldAndOverwrittenAtClose) {
    ASSERT_TRUE(startInMode(3));
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    QString shared;
    int dumpableWhileOpen = -1;
    openWith("cmdMoreFunctions", [&](QDialog &d) {
        auto *password = in<QLineEdit>(d, "txtSetPassword");
        password->setFocus();
        QTest::keyClicks(password, QString::fromLatin1(Secret));
        shared = password->text();
        dumpableWhileOpen = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        d.reject();
    });
    EXPECT_EQ(dumpableWhileOpen, 0);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "restored after";
    ASSERT_EQ(shared.size(), static_cast<qsizetype>(std::strlen(Secret)));
    EXPECT_EQ(shared, QString(shared.size(), QChar(u'\0')));
}
