// A main window on the simulated line, with its own settings folder and ScriptedUi.
#pragma once

#include "mainwindow/mainform.h"
#include "platform/desktop.h"
#include "envguard.h"
#include "freshsimline.h"
#include "scriptedui.h"
#include "simulator/ostrelsim.h"

#include <QLabel>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <string>

class QFileDialog;

namespace testsupport {

// How often `what` stands in `text` (overlapping places counted).
size_t occurrences(const std::string &text, const std::string &what);
// A PC file's bytes, or "<missing>" when it cannot be read.
QByteArray fileBytes(const QString &path);
// Writes a PC file whole; false when it cannot be written.
bool writeBytes(const QString &path, const QByteArray &bytes);
// The operator presses a key in a control of the window: the window active, the control
// focused (or whatever it hands the focus to).
void pressKeyIn(QWidget *control, Qt::Key key);
// The names a file dialog on the screen lists once the operator chose its filter number
// `filter` (from 0), sorted. The dialog reads its folder in the background: this waits, at
// most 5 s, for the names expected.
QStringList namesListed(QFileDialog &dialog, int filter, QStringList expected);

// The program itself (or another of the build's programs), copied into a folder of its own
// beside a settings file with these bytes, and an environment that loads the stand-ins from
// the test's folder and offers no display of any kind.
struct ProgramCopy {
    explicit ProgramCopy(const QByteArray &settings, const QString &name = QStringLiteral("moxtrel"));
    // Writes a file into the folder; its full path.
    QString write(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
    QString program;
    QProcessEnvironment environment;
};

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the main window and runs its start-up with these command-line arguments.
    bool start(const QStringList &arguments = {});
    // The saved mode is `mode`, and start-up opens the channel with /DEFCOM.
    bool startInMode(int mode) {
        setSetting(QStringLiteral("CommPort"), QStringLiteral("OptMode"), QString::number(mode));
        return start({QStringLiteral("/DEFCOM")});
    }
    // Writes one key of the settings file before start-up.
    void setSetting(const QString &section, const QString &key, const QString &value);
    std::optional<std::string> setting(const QString &section, const QString &key) const;
    std::string settingsFileBytes() const;
    // The simulator's call log since the last clearLog.
    std::string callLog() const;
    void clearLog() { ostrelsim_clear_log(); }
    // Forgets what start-up logged, beeped and showed, so a test sees only its own.
    void forgetStartUp();
    // Lets a timer's call in the background end and its result show (bounded).
    void settleTimerCall();
    // The lines of the reply log, top to bottom.
    QStringList replyLog() const;
    // Types a command into the command box as the operator does and sends it with Enter;
    // the reply log's last line afterwards.
    QString typeCommand(const QString &keys);
    // Drags files from the desktop onto a widget; whether the enter and the drop were accepted.
    static std::pair<bool, bool> dropFiles(QWidget *target, const QStringList &files, Qt::DropActions actions);
    // Drags a file from the desktop with Shift held, which proposes a move; what the target
    // made of the enter and of the drop.
    struct TakenDrop {
        Qt::DropAction proposed;
        bool enterAccepted;
        Qt::DropAction enterAction;
        bool dropAccepted;
        Qt::DropAction dropAction;
    };
    static TakenDrop dropProposingMove(QWidget *target, const QString &file);
    // A file in the test's own folder.
    QString path(const QString &name) const { return dir.path() + '/' + name; }

    template <typename T> T *find(const char *name) const {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The operator clicks a control of the window with the mouse.
    void click(const char *name) const { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    // What a label of the window shows (a call's result, mostly).
    QString text(const char *name) const { return find<QLabel>(name)->text(); }

    QTemporaryDir dir;
    FreshSimLine simulated; // the built-in world, answering at once
    // The private device folder the console lists serial devices from (empty unless a test
    // puts devices there), apart from `dir` so folder listings see none of it.
    QTemporaryDir devices;
    EnvGuard deviceRoot; // points the console at `devices`
    std::optional<platform::DataFolderOverride> ownFolder; // the settings file and data in `dir`
    std::unique_ptr<ScriptedUi> scripted;
    std::unique_ptr<console::MainForm> form;
};

} // namespace testsupport
