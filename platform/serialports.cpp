#include "platform/serialports.h"

#include "common/comdevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {
QString sysfsFolder() { return deviceRoot() + QStringLiteral("/sys"); }

// One line of a sysfs attribute, as printable text of at most 64 characters; empty when
// the attribute is missing or holds anything else.
QString attribute(const QString &folder, const char *name) {
    QFile file(folder + '/' + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(256).trimmed();
    if (bytes.size() > 64)
        return {};
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return {};
    return QString::fromLatin1(bytes);
}

// A stable name is shown and stored: printable ASCII, no separator, not "." or "..".
bool isPlainName(const QString &name) {
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c >= ' ' && c < QChar(0x7F) && c != '/'; });
}

// The sysfs node of a character device, empty when it has none (a pseudo-terminal).
QString sysfsNode(const QString &device, const QString &sysfs, unsigned *major = nullptr) {
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    if (major)
        *major = ::major(st.st_rdev);
    const QString node = QStringLiteral("%1/dev/char/%2:%3").arg(sysfs).arg(::major(st.st_rdev)).arg(::minor(st.st_rdev));
    return QFileInfo::exists(node) ? node : QString();
}
} // namespace

QString deviceRoot() {
    const QByteArray root = qgetenv("MOXTREL_DEVICE_ROOT");
    if (root.isEmpty() || !common::isDevicePath(root.toStdString()))
        return {};
    QString folder = QFile::decodeName(root);
    while (folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

QString serialDeviceName(int n) {
    if (auto device = common::comDeviceOf(n))
        return QFile::decodeName(QByteArray::fromStdString(*device));
    return deviceRoot() + QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool isSerialDevice(const QString &device) { return isSerialDevice(device, sysfsFolder()); }

bool isSerialDevice(const QString &device, const QString &sysfs) {
    unsigned major = 0; // stays 0 for anything but a character device
    const QString node = sysfsNode(device, sysfs, &major);
    if (node.isEmpty()) {
        // Pseudo-terminals have no node in the device list; their slaves have these majors.
        return major >= 136 && major <= 143;
    }
    // A terminal backed by a device (a UART, a USB adapter); the virtual consoles have none.
    if (QFileInfo(node + QStringLiteral("/subsystem")).canonicalFilePath().section('/', -1) != QLatin1String("tty") ||
        !QFileInfo::exists(node + QStringLiteral("/device")))
        return false;
    // A legacy port slot with no UART behind it reports type 0.
    return attribute(node, "type") != QLatin1String("0");
}

bool serialPortExists(int n) { return n >= 1 && n <= common::kMaxComPort && isSerialDevice(serialDeviceName(n)); }

QString serialDeviceDescription(const QString &device) {
    const QString sysfs = QFileInfo(sysfsFolder()).canonicalFilePath();
    const QString node = sysfsNode(device, sysfsFolder());
    if (node.isEmpty() || sysfs.isEmpty())
        return {};
    // The tty's node lies below its USB interface, which lies below the USB device.
    QString folder = QFileInfo(node).canonicalFilePath();
    for (int up = 0; up < 8 && folder.startsWith(sysfs + '/'); ++up, folder = QFileInfo(folder).path()) {
        const QString vendor = attribute(folder, "idVendor");
        if (vendor.isEmpty())
            continue;
        const QString maker = attribute(folder, "manufacturer");
        const QString product = attribute(folder, "product");
        const QString text = QStringList{maker, product}.join(' ').trimmed();
        return text.isEmpty() ? vendor + ':' + attribute(folder, "idProduct") : text;
    }
    return {};
}

QList<SerialAdapter> serialAdapters() {
    const QString folder = deviceRoot() + QStringLiteral("/dev/serial/by-id");
    QList<SerialAdapter> adapters;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + '/' + name;
        if (!isPlainName(name) || !common::isDevicePath(QFile::encodeName(path).toStdString()) || !isSerialDevice(path))
            continue;
        adapters.push_back({path, name, serialDeviceDescription(path)});
    }
    return adapters;
}

} // namespace platform
