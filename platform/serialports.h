// The machine's serial devices, found from the system's device list without opening any
// (opening a serial port toggles its modem lines, so a port the user may not open is listed
// too, and InitCOMM reports the refusal).
//
// COM n stands for the device common::comDeviceOf(n) names (MOXTREL_COM<n>, or the device
// the operator chose), else for /dev/ttyS<n-1>. USB and ACM adapters are offered under their
// stable names in /dev/serial/by-id, with maker and product from sysfs. MOXTREL_DEVICE_ROOT
// names a private device folder whose dev/ and sys/ stand for /dev and /sys (a test's).
#pragma once

#include <QList>
#include <QString>

namespace platform {

// "" for the machine's own device folders, else the private folder (no "/" at the end).
QString deviceRoot();

// COM n exists: its device is a serial device by sysfs: a terminal backed by a device, a
// UART slot that has a UART, or a pseudo-terminal.
bool serialPortExists(int n);
bool isSerialDevice(const QString &device, const QString &sysfs);
bool isSerialDevice(const QString &device);
QString serialDeviceName(int n);

struct SerialAdapter {
    QString path;        // the stable name's full path
    QString name;        // the stable name
    QString description; // maker and product, "0403:6001", or empty when sysfs tells none
};
// The serial devices /dev/serial/by-id lists, in name order; a name that is not a plain
// printable one is left out.
QList<SerialAdapter> serialAdapters();
// The maker and product of the USB device behind a device node, as sysfs gives them (at
// most 64 printable characters each); its vendor and product numbers when it names no
// text; empty when no USB device is behind it.
QString serialDeviceDescription(const QString &device);

} // namespace platform
