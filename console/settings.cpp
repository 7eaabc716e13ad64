#include "console/settings.h"

#include "common/numbers.h"
#include "console/consolestate.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/inifile.h"

namespace console {

QString settingsFilePath() { return platform::dataFolder() + QStringLiteral("Moxtrel.INI"); }

bool WriteIniValue(const QString &section, const QString &key, const QString &value) {
    return platform::ini::write(settingsFilePath().toStdString(), section.toLatin1().toStdString(),
                                key.toLatin1().toStdString(), value.trimmed().toLatin1().toStdString());
}

QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue) {
    auto value = platform::ini::read(settingsFilePath().toStdString(), section.toLatin1().toStdString(),
                                     key.toLatin1().toStdString());
    QString text = value ? fromLibraryText(*value) : defaultValue;
    return text.left(511);
}

void LoadTimeOuts(ConsoleState &state) {
    state.serialTimeOut = common::readWholeNumber(ReadIniValue("TimeOut", "Rs232", "2").toStdString());
    state.networkTimeOut = common::readWholeNumber(ReadIniValue("TimeOut", "WinSock", "2").toStdString());
}

void ApplyTimeOuts(ConsoleState &state, int serialSeconds, int networkSeconds) {
    auto &dorvc = linklibs::Dorvc::instance();
    dorvc.SetWinSockTimeOut(networkSeconds);
    state.networkTimeOut = networkSeconds;
    dorvc.Set232TimeOut(serialSeconds);
    state.serialTimeOut = serialSeconds;
    SaveTimeOuts(serialSeconds, networkSeconds);
}

void SaveTimeOuts(int serialSeconds, int networkSeconds) {
    WriteIniValue("TimeOut", "Rs232", QString::number(serialSeconds));
    WriteIniValue("TimeOut", "WinSock", QString::number(networkSeconds));
}

void LoadVarPath(ConsoleState &state) { state.varPath = ReadIniValue("VARPATH", "LastDir", ""); }

void SaveVarPath(const QString &folder, int driveIndex) {
    WriteIniValue("VARPATH", "LastDir", folder);
    WriteIniValue("VARPATH", "LastDrv", QString::number(driveIndex));
}

} // namespace console
