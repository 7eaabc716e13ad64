// Terminal file operations: list, view, delete, receive, send, drive and key record.
#include "console/mainform.h"

#include "ui_mainform.h"

namespace console {

void MainForm::wireFiles() {}

} // namespace console
