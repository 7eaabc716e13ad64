#include "session/session.h"
#include "console/settings.h"

#include "common/comdevice.h"
#include "common/numbers.h"
#include "console/consolestate.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/inifile.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace console {

namespace {

// The object is replaced when the settings path changes, which ends any reference returned before.
// Callers therefore fetch it anew for each operation and do not store it.
platform::ini::File &settingsFile() {
    static std::unique_ptr<platform::ini::File> file;
    const std::string path = settingsFilePath().toStdString();
    if (!file || file->path() != path)
        file = std::make_unique<platform::ini::File>(path);
    return *file;
}

// The first write to the settings file that could not be saved, once per file.
struct Unsaved {
    // The file the other fields speak of; a different path starts the record afresh.
    std::string path;
    bool any = false;
    bool reported = false;
    // Holds the first failure, which the report uses to tell a read-only file from other errors.
    common::FileResult result;
};
Unsaved &unsaved() {
    static Unsaved u;
    return u;
}

void noteWrite(const common::FileResult &result, const std::string &path) {
    Unsaved &u = unsaved();
    // A failure noted for a former file must not be reported under the new file's name.
    if (u.path != path)
        u = Unsaved{path, false, false, {}};
    if (result || u.any)
        return;
    u.any = true;
    u.result = result;
}

int untouchedDepth = 0;

bool inRange(const SettingKey &key, const QString &text) {
    const int32_t n = common::readWholeNumber(text.toLatin1().toStdString());
    return n >= key.min && n <= key.max;
}

} // namespace

QString settingsFilePath() { return platform::dataFolder() + QStringLiteral("Moxtrel.INI"); }

bool WriteIniValue(const QString &section, const QString &key, const QString &value) {
    const std::string trimmed = value.trimmed().toLatin1().toStdString();
    const std::string sectionName = section.toLatin1().toStdString();
    const std::string keyName = key.toLatin1().toStdString();
    // A value that would add lines to the file is not written, and is no failure to save.
    if (!platform::ini::writableEntry(sectionName, keyName, trimmed) || untouchedDepth > 0)
        return false;
    platform::ini::File &file = settingsFile();
    const common::FileResult result = file.write(sectionName, keyName, trimmed);
    noteWrite(result, file.path());
    return result.ok;
}

namespace {
// At most 511 characters, as the profile procedures read; nothing for an absent key.
std::optional<QString> readValue(const QString &section, const QString &key) {
    auto value = settingsFile().read(section.toLatin1().toStdString(), key.toLatin1().toStdString());
    if (!value)
        return std::nullopt;
    // An empty stored value still counts as present here, so the callers' defaults apply only to a
    // missing key.
    return fromLibraryText(*value).left(511);
}
} // namespace

QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue) {
    return readValue(section, key).value_or(defaultValue.left(511));
}

QString ReadSetting(const SettingKey &key) {
    return ReadSetting(key, QString::fromLatin1(key.defaultValue));
}

// The absent value is returned as given, without the range check or the cut to 511 characters.
QString ReadSetting(const SettingKey &key, const QString &absentValue) {
    const auto text = readValue(QString::fromLatin1(key.section), QString::fromLatin1(key.key));
    if (!text)
        return absentValue;
    // The fallback is the table's default and not absentValue: a stored Comm of 300 lies above 255
    // and reads as "1" whatever the caller passed.
    if (key.numeric && !inRange(key, *text))
        return QString::fromLatin1(key.defaultValue);
    return *text;
}

// An out-of-range entry goes to its default first and is not moved to the nearest limit: a Baud of
// 2 gives 576, not 3. An entry that is not numeric keeps min and max at 0, so it gives 0 here.
int32_t ReadNumberSetting(const SettingKey &key) {
    const int32_t n = common::readWholeNumber(ReadSetting(key).toLatin1().toStdString());
    // The default itself may read outside the range (an empty one reads 0).
    return n < key.min ? key.min : n > key.max ? key.max : n;
}

bool WriteSetting(const SettingKey &key, const QString &value) {
    return WriteIniValue(QString::fromLatin1(key.section), QString::fromLatin1(key.key), value);
}

bool WriteSetting(const SettingKey &key, int64_t value) { return WriteSetting(key, QString::number(value)); }

SettingsUntouched::SettingsUntouched() { ++untouchedDepth; }
SettingsUntouched::~SettingsUntouched() { --untouchedDepth; }

SettingsBatch::SettingsBatch() { settingsFile().beginBatch(); }

// The file is looked up again here, so the settings path must stay the same while a batch lives.
// The result of ending the batch is noted because a destructor cannot return it.
SettingsBatch::~SettingsBatch() {
    platform::ini::File &file = settingsFile();
    noteWrite(file.endBatch(), file.path());
}

void ReportUnsavedSettings() {
    Unsaved &u = unsaved();
    if (!u.any || u.reported)
        return;
    // Set before printing, so later calls stay silent until the record is reset for another path.
    u.reported = true;
    if (u.result.readOnly)
        std::fprintf(stderr, "moxtrel: the settings file %s is read-only: the settings of this run are not saved\n",
                     u.path.c_str());
    else
        std::fprintf(stderr, "moxtrel: the settings of this run cannot be saved to %s (%s)\n", u.path.c_str(),
                     u.result.error.c_str());
}

ChannelSettings ReadChannelSettings() {
    ChannelSettings c;
    c.nDevice = ReadNumberSetting(setting::OptMode);
    c.nPort = ReadNumberSetting(setting::Comm);
    c.lBaud = ReadNumberSetting(setting::Baud) * 100;
    c.dataBits = ReadNumberSetting(setting::Bit);
    const QString parity = ReadSetting(setting::Parity);
    if (parity == QStringLiteral("78"))
        c.parity = QStringLiteral("N");
    else if (parity == QStringLiteral("79"))
        c.parity = QStringLiteral("O");
    else if (parity == QStringLiteral("69"))
        c.parity = QStringLiteral("E");
    return c;
}

QString ReadComDevice() {
    const QString stored = ReadSetting(setting::Device);
    return common::isDevicePath(stored.toLatin1().toStdString()) ? stored : QString();
}

bool WriteComDevice(const QString &device) {
    return WriteSetting(setting::Device, common::isDevicePath(device.toLatin1().toStdString()) ? device : QString());
}

void LoadComDevice() {
    if (const QString device = ReadComDevice(); !device.isEmpty())
        common::chooseComDevice(ReadNumberSetting(setting::Comm), device.toLatin1().toStdString());
}

void LoadTimeOuts(ConsoleState &state) {
    state.serialTimeOut = ReadNumberSetting(setting::Rs232);
    state.networkTimeOut = ReadNumberSetting(setting::WinSock);
}

void ApplyTimeOuts(ConsoleState &state, int serialSeconds, int networkSeconds) {
    state.session->setWinSockTimeOut(networkSeconds);
    state.networkTimeOut = networkSeconds;
    state.session->set232TimeOut(serialSeconds);
    state.serialTimeOut = serialSeconds;
    SaveTimeOuts(serialSeconds, networkSeconds);
}

void SaveTimeOuts(int serialSeconds, int networkSeconds) {
    SettingsBatch batch;
    WriteSetting(setting::Rs232, serialSeconds);
    WriteSetting(setting::WinSock, networkSeconds);
}

// With no stored folder the path becomes empty, as the table's default is; the home folder is not
// filled in here.
void LoadVarPath(ConsoleState &state) { state.varPath = ReadSetting(setting::LastDir); }

// Folder and drive belong together, so the batch saves them in one write.
void SaveVarPath(const QString &folder, int driveIndex) {
    SettingsBatch batch;
    WriteSetting(setting::LastDir, folder);
    WriteSetting(setting::LastDrv, driveIndex);
}

} // namespace console
