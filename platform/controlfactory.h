// Hosting controls by identifier.
//
// A control library is a Qt plugin whose metadata lists the identifiers it creates
// ({"Keys": ["Vextrumlib.Tarnex"]}). A host asks createControl for an identifier and then
// reaches the control only by name: properties, invokable methods and signals.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QtPlugin>

class QWidget;

namespace platform {

// A control's saved properties, key and value, in the order the control writes them.
using PropertyBag = QList<QPair<QString, QVariant>>;

class ControlFactory {
public:
    virtual ~ControlFactory() = default;
    // A new control for the identifier, parented to `parent`; nullptr for an unknown one.
    virtual QWidget *create(const QString &identifier, QWidget *parent) = 0;
    // The property page of a control this factory made; nullptr when it has none.
    virtual QWidget *createPropertyPage(QWidget *control, QWidget *parent) = 0;
};

// Looks through the plugins in MOXTREL_PLUGIN_PATH, the program's folder and an installed
// copy's library folder for one whose metadata names the identifier, and asks it for a
// control. nullptr when none does.
QWidget *createControl(const QString &identifier, QWidget *parent);
// The property page for a control made by createControl.
QWidget *createPropertyPage(const QString &identifier, QWidget *control, QWidget *parent);

} // namespace platform

#define MoxtrelControlFactory_iid "org.moxtrel.ControlFactory/1.0"
Q_DECLARE_INTERFACE(platform::ControlFactory, MoxtrelControlFactory_iid)
