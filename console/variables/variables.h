// Terminal variables from the symbol files Symb2.HEX and Vars.nam.
#pragma once

#include <QString>
#include <QStringList>

namespace console {

// The list entries ("667B  COUNT") of the two files in the folder, Symb2.HEX first;
// empty when neither file exists. Only regular files are read (a FIFO named like a
// symbol file would block start-up); "#60" lines shorter than 11 characters are skipped.
QStringList readVariableList(const QString &folder);

// A folder text of 27 characters or more shortened to its first three characters,
// "..." and its last part ("/ho.../Symbols"); one without any "/" is kept whole.
QString ShortPath(const QString &text);

} // namespace console
