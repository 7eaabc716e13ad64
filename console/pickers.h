// The PC file pickers every console window uses, and ComDlg, the console's wrapper of
// the open and save file dialogs (shown through the UI services).
//
// The pickers remember the last folder per purpose in the settings file and leave their
// results in the console state: PickedFolder (ending with "/"), PickedName and PickDone.
#pragma once

#include <QString>
#include <QStringList>

namespace console {

struct ConsoleState;

// Open picker. Purposes "LPRG", "SNDF", "LOPX", "LETH" remember their folder in
// [Opendlg]; any other purpose starts with no folder and remembers nothing.
void PickPcFile(ConsoleState &state, const QString &purpose, const QString &title, const QString &filterText);
// The file the last pick chose, as one path; empty when none was chosen.
QString pickedPath(const ConsoleState &state);
// Save picker: folder remembered in [Savedlg] Lastdirrecvfile.
void PickPcSaveFile(ConsoleState &state, const QString &title, const QString &filterText,
                    const QString &defaultName);

class ComDlg {
public:
    ComDlg();

    QString DialogTitle;
    int FilterIndex = 1;
    QString InitDir;
    // Results of the last ShowOpen / ShowSave.
    QString FileName;
    QString FileTitle;
    QString Directory;
    QString Extension;
    QStringList FileNames;
    QStringList FileTitles;

    // "desc|pattern,desc|pattern".
    void setFilter(const QString &filterText);
    void setFilter(const QStringList &parts);
    QStringList filter() const { return filter_; }
    // At most 260 characters; a longer name is ignored.
    void setDefaultFileName(const QString &name);
    QString defaultFileName() const { return defaultName_; }
    // The first three characters without ".", lower case.
    void setDefaultExt(const QString &text);
    QString defaultExt() const { return defaultExt_; }

    void setAllowMultiSelect(bool on);
    void setRestoreCurDir(bool on);
    void setExistFlags(long flags);
    void setCheckBoxVisible(bool on);
    void setCheckBoxSelected(bool on);
    long flags() const { return flags_; }

    bool ShowOpen();
    bool ShowSave();

private:
    bool show(bool save);
    QStringList filter_;
    QString defaultName_;
    QString defaultExt_;
    long flags_;
};

} // namespace console
