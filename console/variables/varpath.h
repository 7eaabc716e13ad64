// VarPath ("Variable Path"): chooses the folder of the symbol files that the variable
// viewer reads. The drives of the original are the system's mount points here. A folder
// chosen in the list becomes the variable path at once; OK keeps it in the settings file
// and loads the list on the main window, and the window stays open.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class VarPath;
}

namespace console {

struct ConsoleState;

class VarPath : public QDialog {
    Q_OBJECT
public:
    // chosen: what OK does on the main window (show the short path, load the list).
    VarPath(ConsoleState &state, std::function<void()> chosen, QWidget *parent = nullptr);
    ~VarPath() override;

    // The folder the directory list shows, ending with "/".
    QString folder() const { return folder_; }
    // Moves the directory list to a folder (its change handling runs); false when the
    // folder cannot be listed, with the system's reason.
    bool setFolder(const QString &folder, QString *error = nullptr);
    void dirListChange();
    void drvListChange(int index);
    void cmdOkClick();

private:
    void fillDirList();
    int driveOf(const QString &folder) const;

    std::unique_ptr<Ui::VarPath> ui;
    ConsoleState &state_;
    std::function<void()> chosen_;
    QString folder_;
};

} // namespace console
