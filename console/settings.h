// The settings file Moxtrel.INI and the small procedures every console window uses
// to reach it.
#pragma once

#include <QString>

namespace console {

struct ConsoleState;

// The settings file: Moxtrel.INI in the program's data folder.
QString settingsFilePath();

// Trims blanks from both ends of the value and writes it; true on success.
bool WriteIniValue(const QString &section, const QString &key, const QString &value);
// The value (at most 511 characters), the default when the key is absent; "" when
// the key holds an empty value.
QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue);

void LoadTimeOuts(ConsoleState &state);
void ApplyTimeOuts(ConsoleState &state, int serialSeconds, int networkSeconds);
void SaveTimeOuts(int serialSeconds, int networkSeconds);
void LoadVarPath(ConsoleState &state);
void SaveVarPath(const QString &folder, int driveIndex);

// Texts cross to the libraries as 8-bit: character n is byte n.
inline QByteArray toLibraryText(const QString &text) { return text.toLatin1(); }
inline QString fromLibraryText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace console
