// The settings file Moxtrel.INI and the small procedures every console window uses
// to reach it.
//
// Every section, key and default of the file is named once, in the table below; readers
// and writers use its entries. A number read from the file is range-checked against its
// entry before anything is computed with it: a value outside the range reads as the
// entry's default. The file is read once and kept (again only when it changed on disk);
// a batch makes several writes one write.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace console {

struct ConsoleState;
struct ChannelSettings;

struct SettingKey {
    const char *section;
    const char *key;
    const char *defaultValue;
    bool numeric = false; // a whole number from min to max
    int32_t min = 0;
    int32_t max = 0;
};

// The keys of the settings file. An empty default of a folder key stands for the user's
// home folder, which the readers supply.
namespace setting {
inline constexpr SettingKey OptMode{"CommPort", "OptMode", "1", true, 0, 8};
inline constexpr SettingKey Comm{"CommPort", "Comm", "1", true, 1, 255};
inline constexpr SettingKey Baud{"CommPort", "Baud", "576", true, 3, 9216}; // hundreds: 300 to 921600 baud
inline constexpr SettingKey Bit{"CommPort", "Bit", "8", true, 7, 8};
inline constexpr SettingKey Parity{"CommPort", "Parity", "78", true, 0, 255};
inline constexpr SettingKey Stop{"CommPort", "Stop", "1", true, 0, 2};
// The device the port Comm stands for when the operator chose one by its stable name: a
// device path (ReadComDevice checks it), empty for the port's own device.
inline constexpr SettingKey Device{"CommPort", "Device", ""};
// Any whole number: start-up brings it into the address rules of the channel's mode.
inline constexpr SettingKey TermNumb{"CommPort", "TermNumb", "0", true, INT32_MIN, INT32_MAX};
inline constexpr SettingKey OpenRun{"Tarnex", "OpenRun", "1", true, 0, 1};
inline constexpr SettingKey MonitorOnOff{"Tarnex", "MonitorOnOff", "0", true, 0, 1};
inline constexpr SettingKey Rs232{"TimeOut", "Rs232", "2", true, 0, 3600};
inline constexpr SettingKey WinSock{"TimeOut", "WinSock", "2", true, 0, 3600};
inline constexpr SettingKey IPaddr{"Ethernet", "IPaddr", "0.0.0.0"};
inline constexpr SettingKey Lastdirloadprg{"Opendlg", "Lastdirloadprg", ""};
inline constexpr SettingKey Lastdirsendfile{"Opendlg", "Lastdirsendfile", ""};
inline constexpr SettingKey Lastdiropxfile{"Opendlg", "Lastdiropxfile", ""};
inline constexpr SettingKey Lastdirethfile{"Opendlg", "Lastdirethfile", ""};
inline constexpr SettingKey Lastdirrecvfile{"Savedlg", "Lastdirrecvfile", ""};
inline constexpr SettingKey ATcmd{"Modem", "ATcmd", ""};
inline constexpr SettingKey Number{"Modem", "Number", ""};
inline constexpr SettingKey Delay{"Modem", "Delay", "", true, 0, 120};
inline constexpr SettingKey LastDir{"VARPATH", "LastDir", ""};
// Any index: the path window itself skips one that names no drive of its list.
inline constexpr SettingKey LastDrv{"VARPATH", "LastDrv", "1", true, INT32_MIN, INT32_MAX};
// The reply log: time stamps shown, and the session capture (on or off, and its file, the
// path's bytes written as Latin-1 characters).
inline constexpr SettingKey TimeStamps{"ReplyLog", "TimeStamps", "0", true, 0, 1};
inline constexpr SettingKey Capture{"ReplyLog", "Capture", "0", true, 0, 1};
inline constexpr SettingKey CaptureFile{"ReplyLog", "CaptureFile", ""};
// The main window's size as the operator left it, in pixels: never below the laid-out size.
inline constexpr SettingKey FormWidth{"MainForm", "Width", "648", true, 648, 16384};
inline constexpr SettingKey FormHeight{"MainForm", "Height", "465", true, 465, 16384};
inline constexpr SettingKey FormMaximized{"MainForm", "Maximized", "0", true, 0, 1};

inline constexpr const SettingKey *All[] = {
    &OptMode,        &Comm,           &Device,          &Baud,           &Bit,     &Parity, &Stop,  &TermNumb, &OpenRun,
    &MonitorOnOff,   &Rs232,          &WinSock,        &IPaddr,  &Lastdirloadprg, &Lastdirsendfile,
    &Lastdiropxfile, &Lastdirethfile, &Lastdirrecvfile, &ATcmd,  &Number, &Delay, &LastDir,  &LastDrv,
    &TimeStamps,     &Capture,        &CaptureFile,    &FormWidth, &FormHeight, &FormMaximized,
};
} // namespace setting

// The settings file: Moxtrel.INI in the program's data folder.
QString settingsFilePath();

// Trims blanks from both ends of the value and writes it; true on success. A value
// holding a line break or a NUL is never written.
bool WriteIniValue(const QString &section, const QString &key, const QString &value);
// The value (at most 511 characters), the default when the key is absent; "" when
// the key holds an empty value.
QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue);

// The value of a key of the table; for a number key, a value outside its range reads as
// the table's default. The second form gives another default for an absent key.
QString ReadSetting(const SettingKey &key);
QString ReadSetting(const SettingKey &key, const QString &absentValue);
// A number key's value as a number, always within its range.
int32_t ReadNumberSetting(const SettingKey &key);
bool WriteSetting(const SettingKey &key, const QString &value);
bool WriteSetting(const SettingKey &key, int64_t value);

// While one lives, writes reach the settings file as one write, when the last one ends.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch &) = delete;
    SettingsBatch &operator=(const SettingsBatch &) = delete;
};
// While one lives, nothing is written to the settings file, nor is one created: writes
// fail quietly (a run without a window leaves the operator's settings as they were).
class SettingsUntouched {
public:
    SettingsUntouched();
    ~SettingsUntouched();
    SettingsUntouched(const SettingsUntouched &) = delete;
    SettingsUntouched &operator=(const SettingsUntouched &) = delete;
};
// Says once on standard error when settings of this run could not be saved (a read-only
// settings file, a folder that takes no file); says nothing when all were saved.
void ReportUnsavedSettings();

// The channel as the settings file keeps it: [CommPort] OptMode, Comm, Baud, Bit, Parity.
ChannelSettings ReadChannelSettings();
// The stored device of the port Comm, empty when none is stored or the value is no device path.
QString ReadComDevice();
// Writes the device of the port Comm (an unusable path as none).
bool WriteComDevice(const QString &device);
// Maps the port Comm to its stored device for this process and the libraries it loads, when
// the settings file keeps one.
void LoadComDevice();

void LoadTimeOuts(ConsoleState &state);
// Sets the library's time-outs through the state's session and keeps them.
void ApplyTimeOuts(ConsoleState &state, int serialSeconds, int networkSeconds);
void SaveTimeOuts(int serialSeconds, int networkSeconds);
void LoadVarPath(ConsoleState &state);
void SaveVarPath(const QString &folder, int driveIndex);

// Texts cross to the libraries as 8-bit: character n is byte n.
inline QByteArray toLibraryText(const QString &text) { return text.toLatin1(); }
inline std::string libraryBytes(const QString &text) { return text.toLatin1().toStdString(); }
inline QString fromLibraryText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace console
