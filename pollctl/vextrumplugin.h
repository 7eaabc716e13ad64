// The Vextrum control library as a plugin: creates Tarnex for "Vextrumlib.Tarnex" and
// offers its property page.
#pragma once

#include "platform/controlfactory.h"

#include <QObject>

namespace pollctl {

class VextrumPlugin : public QObject, public platform::ControlFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MoxtrelControlFactory_iid FILE "vextrum.json")
    Q_INTERFACES(platform::ControlFactory)
public:
    QWidget *create(const QString &identifier, QWidget *parent) override;
    QWidget *createPropertyPage(QWidget *control, QWidget *parent) override;
};

} // namespace pollctl
