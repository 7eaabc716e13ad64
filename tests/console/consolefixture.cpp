/*
 * Runs the console form against a simulated terminal, in a temporary folder with scripted user
 * interface answers, so that a test touches neither the machine's settings nor its serial ports.
 * SetUp prepares the folder, the simulator and the script; a test then writes its settings, calls
 * start() and works the form, and TearDown takes things apart with the form first. Results are
 * read from the form's widgets, the simulator's call log or the settings file on disk. Beside the
 * fixture stand helpers for files, key presses, drops and file dialogs, and a class that sets up a
 * separate copy of the program.
 */
#include "consolefixture.h"
#include "common/comdevice.h"

#include "console/configdialog.h"
#include "console/settings.h"
#include "platform/desktop.h"
#include "platform/inifile.h"
#include "session/session.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <sstream>

namespace testsupport {

// Puts the program and its settings file alone in a temporary folder and prepares the environment
// to run it with.
ProgramCopy::ProgramCopy(const QByteArray &settings, const QString &name)
    : environment(QProcessEnvironment::systemEnvironment()) {
    EXPECT_TRUE(dir.isValid());
    const QString bin = QCoreApplication::applicationDirPath();
    program = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(bin + '/' + name, program));
    write(QStringLiteral("Moxtrel.INI"), settings);
    // Removed so that the copy does not inherit the display or simulator world of whoever runs the
    // tests.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MOXTREL_SIM_WORLD"})
        environment.remove(QLatin1String(name));
    // The libraries stay in the build folder, so the copy is given their full paths.
    environment.insert(QStringLiteral("MOXTREL_DORVC_LIB"), bin + QStringLiteral("/libdorvc.so"));
    environment.insert(QStringLiteral("MOXTREL_VEL58C_LIB"), bin + QStringLiteral("/libvel58c.so"));
    environment.insert(QStringLiteral("MOXTREL_PLUGIN_PATH"), bin);
    // The copy's run path names only its own folder and the installed library folder.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), bin);
}

// Replaces a file of the same name and returns the full path. The file is closed when the function
// returns.
QString ProgramCopy::write(const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
    return file.fileName();
}

// Moves on by one character after a match, so overlapping matches count: aa occurs twice in aaa.
// An empty search text matches at every position, which gives 4 for abc.
size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Focus exists only in an active window, so the window is activated first. The key goes to the
// widget that really holds the focus, which may be a focus proxy, and to the control itself if
// none does.
void pressKeyIn(QWidget *control, Qt::Key key) {
    control->window()->activateWindow();
    QApplication::setActiveWindow(control->window());
    control->setFocus();
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : control, key);
}

void ConsoleFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    ownFolder.emplace(dir.path());
    // The reset comes before the timing is set, so the choice made here is the one in force when
    // the test starts.
    ostrelsim_reset();
    ostrelsim_set_timing(0); // a test that wants the line's time switches it on
    // The machine's own serial devices stay out of every test: a private, empty device folder.
    ASSERT_TRUE(devices.isValid());
    qputenv("MOXTREL_DEVICE_ROOT", QFile::encodeName(devices.path()));
    scripted = std::make_unique<ScriptedUi>();
}

void ConsoleFixture::TearDown() {
    // The form goes first, while the scripted interface and the folder it was started with still
    // exist.
    form.reset();
    scripted.reset();
    ownFolder.reset();
    qunsetenv("MOXTREL_DEVICE_ROOT");
    // A device chosen in a settings dialog is this run's; the next test is a new run.
    for (int n = 1; n <= common::kMaxComPort; ++n)
        common::chooseComDevice(n, {});
}

// Keeps handling events for up to five seconds until the session's background call ends. It needs
// a started form.
void ConsoleFixture::settleTimerCall() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->session().backgroundBusy(); }, 5000));
}

bool ConsoleFixture::start(const QStringList &arguments) {
    form = std::make_unique<console::MainForm>();
    // The first argument is the program name, as in argv, and the test's own arguments follow it.
    return form->startUp(QStringList{QStringLiteral("moxtrel")} + arguments);
}

void ConsoleFixture::setSetting(const QString &section, const QString &key, const QString &value) {
    ASSERT_TRUE(console::WriteIniValue(section, key, value));
}

// Reads the file and not the form, so a test sees what was really saved.
std::optional<std::string> ConsoleFixture::setting(const QString &section, const QString &key) const {
    return platform::ini::read(console::settingsFilePath().toStdString(), section.toStdString(), key.toStdString());
}

std::string ConsoleFixture::settingsFileBytes() const {
    std::ifstream in(console::settingsFilePath().toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ConsoleFixture::callLog() const {
    // The first call only asks for the length. The buffer is one character longer to hold the
    // terminating zero, which resize then cuts off.
    size_t size = ostrelsim_call_log(nullptr, 0);
    std::string log(size + 1, '\0');
    ostrelsim_call_log(log.data(), log.size());
    log.resize(size);
    return log;
}

void ConsoleFixture::forgetStartUp() {
    clearLog();
    scripted->beeps = 0;
    scripted->messages.clear();
    scripted->modals.clear();
}

QStringList ConsoleFixture::replyLog() const {
    QStringList lines;
    auto *log = find<QListWidget>("lstReply");
    for (int i = 0; log && i < log->count(); ++i)
        lines << log->item(i)->text();
    return lines;
}

QString ConsoleFixture::typeCommand(const QString &keys) {
    auto *box = find<QComboBox>("cmbSend");
    box->setFocus();
    // Clears the text but keeps the history items. The function returns the newest log line, or an
    // empty string if the log is empty.
    box->setEditText(QString());
    QTest::keyClicks(box, keys);
    QTest::keyClick(box, Qt::Key_Return);
    const QStringList log = replyLog();
    return log.isEmpty() ? QString() : log.last();
}

std::pair<bool, bool> ConsoleFixture::dropFiles(QWidget *target, const QStringList &files, Qt::DropActions actions) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls.append(QUrl::fromLocalFile(f));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event gets no drop. The pair tells
    // whether the enter and the drop were accepted.
    if (!enter.isAccepted())
        return {false, false};
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {true, drop.isAccepted()};
}

ConsoleFixture::TakenDrop ConsoleFixture::dropProposingMove(QWidget *target, const QString &file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = target->rect().center();
    constexpr Qt::DropActions desktop = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // With Shift held, Qt proposes a move although copy and link are allowed too. The result shows
    // which action the target chose instead of or in line with that.
    QDragEnterEvent enter(at, desktop, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, desktop, &data, Qt::LeftButton, Qt::ShiftModifier);
    // Read before the event is sent, so it is the proposal and not the target's answer.
    const Qt::DropAction proposed = drop.proposedAction();
    QCoreApplication::sendEvent(target, &drop);
    return {proposed, enter.isAccepted(), enter.dropAction(), drop.isAccepted(), drop.dropAction()};
}

QStringList namesListed(QFileDialog &dialog, int filter, QStringList expected) {
    auto *types = dialog.findChild<QComboBox *>("fileTypeCombo");
    auto *view = dialog.findChild<QListView *>("listView");
    EXPECT_TRUE(types && view);
    if (!types || !view)
        return {};
    types->setCurrentIndex(filter);
    // setCurrentIndex does not emit activated, the signal for a choice made by the user, so it is
    // emitted by hand.
    emit types->activated(filter);
    expected.sort();
    QStringList names;
    // The dialog's file model fills in the background, so the listing is read every 20 ms until it
    // matches, for at most five seconds. Both lists are sorted, so order does not count, and on a
    // timeout the last listing is returned for the caller to compare.
    for (QDeadlineTimer bound(5000); !bound.hasExpired(); QTest::qWait(20)) {
        names.clear();
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        names.sort();
        if (names == expected)
            break;
    }
    return names;
}

} // namespace testsupport
