/*
 * Finds the Qt plugin that offers a named control and has it create the control or its property
 * page. Both public functions go through factoryFor, which searches the plugin folders and lets
 * factoryIn check each candidate. No factory is remembered here, so every request searches again,
 * and a failed search gives a null widget.
 */
#include "platform/controlfactory.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QWidget>

namespace platform {

namespace {
// The order is the priority: folders from the variable, split at colons, come before the program's
// own and the installed one.
QStringList pluginFolders() {
    QStringList folders;
    const QByteArray extra = qgetenv("MOXTREL_PLUGIN_PATH");
    if (!extra.isEmpty())
        folders << QString::fromLocal8Bit(extra).split(':', Qt::SkipEmptyParts);
    folders << QCoreApplication::applicationDirPath();
    if (const QString installed = installedLibraryFolder(); !installed.isEmpty())
        folders << installed;
    return folders;
}

ControlFactory *factoryIn(const QString &file, const QString &identifier) {
    QPluginLoader loader(file);
    // The metadata is read without loading the plugin, so only a file listing the identifier runs
    // code. The loader's destructor does not unload it, which keeps the returned factory valid.
    const QJsonArray keys =
        loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
    return keys.contains(identifier) ? qobject_cast<ControlFactory *>(loader.instance()) : nullptr;
}

ControlFactory *factoryFor(const QString &identifier) {
    // "Vextrumlib.Tarnex" is most likely in libvextrum.so: that file is tried before the
    // folders are searched.
    QString library = identifier.section(QLatin1Char('.'), 0, 0).toLower();
    // "Lib.X" leaves an empty name here, and the first pass is then skipped.
    if (library.endsWith(QLatin1String("lib")))
        library.chop(3);
    const QString likelyName = QStringLiteral("lib%1.so").arg(library);
    for (const QString &folder : pluginFolders()) {
        const QDir dir(folder);
        if (!library.isEmpty() && dir.exists(likelyName))
            if (ControlFactory *factory = factoryIn(dir.absoluteFilePath(likelyName), identifier))
                return factory;
    }
    // Falls back to every .so file, and the first match in folder order wins.
    for (const QString &folder : pluginFolders()) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files))
            if (ControlFactory *factory = factoryIn(dir.absoluteFilePath(file), identifier))
                return factory;
    }
    return nullptr;
}
} // namespace

QWidget *createControl(const QString &identifier, QWidget *parent) {
    ControlFactory *factory = factoryFor(identifier);
    return factory ? factory->create(identifier, parent) : nullptr;
}

// The identifier only selects the factory; the page is made for the given control.
QWidget *createPropertyPage(const QString &identifier, QWidget *control, QWidget *parent) {
    ControlFactory *factory = factoryFor(identifier);
    return factory ? factory->createPropertyPage(control, parent) : nullptr;
}

} // namespace platform
