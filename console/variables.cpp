#include "console/variables.h"

#include <QFile>

namespace console {

namespace {
QString folderWithSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}
} // namespace

QStringList readVariableList(const QString &folder) {
    QStringList entries;
    QFile symbols(folderWithSlash(folder) + QStringLiteral("Symb2.HEX"));
    if (symbols.open(QIODevice::ReadOnly)) {
        while (!symbols.atEnd()) {
            QString line = QString::fromLatin1(symbols.readLine());
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (!line.startsWith(QLatin1String("#60")))
                continue;
            entries << line.mid(3, 4) + QStringLiteral("  ") + line.mid(9, qMax(0, line.size() - 11));
        }
    }
    QFile names(folderWithSlash(folder) + QStringLiteral("Vars.nam"));
    if (names.open(QIODevice::ReadOnly)) {
        while (!names.atEnd()) {
            QString line = QString::fromLatin1(names.readLine());
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (line.trimmed().isEmpty())
                continue;
            entries << line.left(4) + QStringLiteral("  ") + line.mid(5);
        }
    }
    return entries;
}

QString ShortPath(const QString &text) {
    if (text.size() < 27)
        return text;
    QString tail = text;
    if (tail.endsWith('/'))
        tail.chop(1);
    return text.left(3) + QStringLiteral("...") + tail.mid(tail.lastIndexOf('/'));
}

} // namespace console
