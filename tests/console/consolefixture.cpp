#include "consolefixture.h"

#include "console/configdialog.h"
#include "console/settings.h"
#include "platform/desktop.h"
#include "platform/inifile.h"

#include <fstream>
#include <sstream>

namespace testsupport {

void ConsoleFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    platform::setDataFolder(dir.path());
    ostrelsim_reset();
    ostrelsim_set_timing(0); // a test that wants the line's time switches it on
    console::rememberedChoices() = {};
    scripted = std::make_unique<ScriptedUi>();
}

void ConsoleFixture::TearDown() {
    form.reset();
    scripted.reset();
    platform::setDataFolder(QString());
}

bool ConsoleFixture::start(const QStringList &arguments) {
    form = std::make_unique<console::MainForm>();
    return form->startUp(QStringList{QStringLiteral("moxtrel")} + arguments);
}

void ConsoleFixture::setSetting(const QString &section, const QString &key, const QString &value) {
    ASSERT_TRUE(console::WriteIniValue(section, key, value));
}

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
    size_t size = ostrelsim_call_log(nullptr, 0);
    std::string log(size + 1, '\0');
    ostrelsim_call_log(log.data(), log.size());
    log.resize(size);
    return log;
}

} // namespace testsupport
