// The documents folder the pickers start in: the user's own folders as the desktop names
// them, and a folder of its own when they name the home folder itself or the root.
#include "envguard.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DocumentsFolder, IsTheUsersDocumentsFolderAndNeverTheHomeFolderItself) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + "/config";
    ASSERT_TRUE(QDir().mkpath(config));
    testsupport::EnvGuard env("HOME", QFile::encodeName(home.path()));
    env.set("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString own = home.path() + "/Documents/";

    const struct {
        const char *userDirs; // the line of user-dirs.dirs, or none
        QString folder;
    } cases[] = {
        {nullptr, own},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", home.path() + "/Papers/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", own},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", own},
        {"XDG_DOCUMENTS_DIR=\"/\"", own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "no user-dirs.dirs");
        QFile dirs(config + "/user-dirs.dirs");
        dirs.remove();
        if (c.userDirs) {
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(QByteArray(c.userDirs) + "\n");
            dirs.close();
        }
        EXPECT_EQ(platform::documentsFolder().toStdString(), c.folder.toStdString());
    }
}
