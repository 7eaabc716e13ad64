// What windows ask of the desktop: message boxes, the beep, modal runs, file dialogs,
// input boxes. Windows never call QMessageBox, QFileDialog or exec() themselves; they go
// through ui(), which the program points at the real desktop and tests at ScriptedUi.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

namespace platform {

enum class MessageIcon { None, Critical, Question, Exclamation, Information };
enum class MessageButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel, CancelTryContinue };
enum class MessageAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, TryAgain = 10, Continue = 11 };

struct FileDialogRequest {
    bool save = false;
    QWidget *owner = nullptr;
    QString title;
    QList<QPair<QString, QString>> filters; // description, masks separated by ";"
    int filterIndex = 1;                    // 1-based, as the operator sees the list
    QString folder;                         // start folder; empty lets the dialog choose
    QString fileName;                       // preset name
    QString defaultExtension;               // without "."
    bool multiSelect = false;
    bool confirmOverwrite = false;
};

struct FileDialogResult {
    QStringList files; // full paths; empty when cancelled
    int filterIndex = 1;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    // defaultButton: the button Enter presses, counted from 1 in the order of `buttons`.
    virtual MessageAnswer message(const QString &text, const QString &title, MessageIcon icon,
                                  MessageButtons buttons = MessageButtons::Ok, QWidget *owner = nullptr,
                                  int defaultButton = 1) = 0;
    virtual void beep() = 0;
    // Runs the dialog modally and returns its result code.
    virtual int runModal(QDialog &dialog) = 0;
    virtual FileDialogResult chooseFiles(const FileDialogRequest &request) = 0;
    // A one-line input box; nullopt when cancelled.
    virtual std::optional<QString> inputText(const QString &prompt, const QString &title,
                                             const QString &initial, QWidget *owner = nullptr) = 0;
};

// The masks a file dialog on this system matches for one of the operator's patterns: "*.*"
// means every file, with or without an extension, as a trailing ".*" means "any extension
// or none" ("PROC_*.*" takes PROC_abc).
QStringList systemMasks(const QString &masks);
// The desktop's file dialog for a request, ready to run: each filter shown once, as its
// description reads.
std::unique_ptr<QFileDialog> makeFileDialog(const FileDialogRequest &request);

// The answer Enter gives to a message: its default button (counted from 1; out of range, the first).
MessageAnswer defaultAnswer(MessageButtons buttons, int defaultButton);

// The window a desktop dialog belongs to: the named owner's window; without one, the modal
// window in front, else the active window, else the window of the last file dialog (after
// a file dialog closes the desktop may leave no window active for a while).
QWidget *dialogOwner(QWidget *owner);

// The services in force. The desktop's until another is installed.
UiServices &ui();
// Installs services (not owned); nullptr goes back to the desktop's.
void installUi(UiServices *services);

// The desktop's implementation.
class DesktopUi final : public UiServices {
public:
    MessageAnswer message(const QString &text, const QString &title, MessageIcon icon, MessageButtons buttons,
                          QWidget *owner, int defaultButton) override;
    void beep() override;
    int runModal(QDialog &dialog) override;
    FileDialogResult chooseFiles(const FileDialogRequest &request) override;
    std::optional<QString> inputText(const QString &prompt, const QString &title, const QString &initial,
                                     QWidget *owner) override;
};

// Busy cursor for the life of the guard; release() restores it early.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
    void release();

private:
    bool active_ = true;
};

} // namespace platform
