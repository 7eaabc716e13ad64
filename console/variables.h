// Terminal variables from the symbol files Symb2.HEX and Vars.nam.
#pragma once

#include <QString>
#include <QStringList>

namespace console {

// The list entries ("667B  COUNT") of the two files in the folder, Symb2.HEX first;
// empty when neither file exists.
QStringList readVariableList(const QString &folder);

// A folder text of 27 characters or more shortened to its first three characters,
// "..." and its last part ("/home/.../Symbols").
QString ShortPath(const QString &text);

} // namespace console
