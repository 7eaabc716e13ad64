#include "platform/controlfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

namespace platform {

namespace {
QStringList pluginFolders() {
    QStringList folders;
    const QByteArray extra = qgetenv("MOXTREL_PLUGIN_PATH");
    if (!extra.isEmpty())
        folders << QString::fromLocal8Bit(extra).split(':', Qt::SkipEmptyParts);
    folders << QCoreApplication::applicationDirPath();
    return folders;
}

ControlFactory *factoryFor(const QString &identifier) {
    for (const QString &folder : pluginFolders()) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(file));
            const QJsonArray keys = loader.metaData().value(QStringLiteral("MetaData")).toObject()
                                        .value(QStringLiteral("Keys")).toArray();
            if (!keys.contains(identifier))
                continue;
            if (auto *factory = qobject_cast<ControlFactory *>(loader.instance()))
                return factory;
        }
    }
    return nullptr;
}
} // namespace

QWidget *createControl(const QString &identifier, QWidget *parent) {
    ControlFactory *factory = factoryFor(identifier);
    return factory ? factory->create(identifier, parent) : nullptr;
}

QWidget *createPropertyPage(const QString &identifier, QWidget *control, QWidget *parent) {
    ControlFactory *factory = factoryFor(identifier);
    return factory ? factory->createPropertyPage(control, parent) : nullptr;
}

} // namespace platform
