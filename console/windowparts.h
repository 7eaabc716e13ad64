// Small pieces the console's set-up windows are built from: controls named as the operator
// and the tests know them, and the placing of a window over the main window.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace console {

// A button that Enter in a text box never presses by itself (Qt's dialogs would).
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &toolTip = {});
// A sunken result label beside the button that made the call.
QLabel *makeResultLabel(QWidget *parent, const char *name, const QString &toolTip = QStringLiteral("return value"));
QLineEdit *makeTextBox(QWidget *parent, const char *name, int maxLength = 0, const QString &toolTip = {});
QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption);

// Centres the window over its owner (top = owner top + (owner height - own height) / 2).
void centreOver(QWidget *window, const QWidget *owner);

} // namespace console
