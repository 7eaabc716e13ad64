#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
QString &overriddenFolder() {
    static QString folder;
    return folder;
}

QDateTime &fixedClock() {
    static QDateTime fixed;
    return fixed;
}

QString withSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}
} // namespace

QDateTime pcClock() { return fixedClock().isValid() ? fixedClock() : QDateTime::currentDateTime(); }

void setPcClock(const QDateTime &fixed) { fixedClock() = fixed; }

QString dataFolder() {
    if (!overriddenFolder().isEmpty())
        return overriddenFolder();
    static const QString decided = [] {
        QString own = QCoreApplication::applicationDirPath();
        if (QFileInfo(own).isWritable())
            return withSlash(own);
        QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(config);
        return withSlash(config);
    }();
    return decided;
}

void setDataFolder(const QString &folder) { overriddenFolder() = folder.isEmpty() ? QString() : withSlash(folder); }

QString homeFolder() { return withSlash(QDir::homePath()); }

QFont fixedFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

QString serialDeviceName(int n) {
    QByteArray variable = "MOXTREL_COM" + QByteArray::number(n);
    if (const char *v = std::getenv(variable.constData()); v && *v)
        return QString::fromLocal8Bit(v);
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool serialPortExists(int n) {
    if (n < 1)
        return false;
    QByteArray device = serialDeviceName(n).toLocal8Bit();
    int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool tty = isatty(fd) == 1;
    ::close(fd);
    return tty;
}

} // namespace platform
