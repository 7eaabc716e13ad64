/*
 * Matches the identifier exactly, case included, and checks the control's real type before making
 * its property page; anything else gets a null pointer.
 */
#include "pollctl/vextrumplugin.h"

#include "pollctl/propertypage1.h"
#include "pollctl/tarnex.h"

namespace pollctl {

QWidget *VextrumPlugin::create(const QString &identifier, QWidget *parent) {
    if (identifier != QLatin1String("Vextrumlib.Tarnex"))
        return nullptr;
    return new Tarnex(parent);
}

QWidget *VextrumPlugin::createPropertyPage(QWidget *control, QWidget *parent) {
    if (!qobject_cast<Tarnex *>(control))
        return nullptr;
    return new PropertyPage1(control, parent);
}

} // namespace pollctl
