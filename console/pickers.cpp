#include "console/pickers.h"

#include "console/consolestate.h"
#include "console/settings.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace console {

namespace {

// The open picker's purposes and their keys in [Opendlg].
struct Purpose {
    // Compared exactly, including case.
    const char *code;
    const SettingKey *key;
};
constexpr Purpose kPurposes[] = {{"LPRG", &setting::Lastdirloadprg},
                                 {"SNDF", &setting::Lastdirsendfile},
                                 {"LOPX", &setting::Lastdiropxfile},
                                 {"LETH", &setting::Lastdirethfile}};

// Bits of ComDlg's flags_, each a separate power of two so that one can be set or cleared without
// touching the rest. show() passes multi-select and the overwrite prompt on in the request and
// acts on kNoChangeDir itself.
constexpr long kHideReadOnly = 4;
constexpr long kReadOnlyTicked = 1;
constexpr long kNoChangeDir = 8;
constexpr long kAllowMultiSelect = 0x200;
constexpr long kPathMustExist = 2048;
constexpr long kOverwritePrompt = 2;
constexpr long kExplorer = 524288;
constexpr long kLongNames = 2097152;
constexpr int kMaxDefaultName = 260;

// Null for an unknown purpose. The picker still works then, but neither starts in a remembered
// folder nor stores one.
const SettingKey *purposeKey(const QString &purpose) {
    for (const Purpose &p : kPurposes)
        if (purpose == QLatin1String(p.code))
            return p.key;
    return nullptr;
}

// Splits a chosen path into folder (ending with "/") and name. A path without a folder
// gives nothing.
bool splitChosenPath(const QString &path, QString &folder, QString &name) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    // The slash stays with the folder, so folder + name gives the path again: "/data/x.prg"
    // becomes "/data/" and "x.prg", and "/x.prg" becomes "/" and "x.prg".
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
    return true;
}

// Results shared by both pickers: PickDone false on cancel, the folder remembered on success.
void takeResult(ConsoleState &state, const ComDlg &dialog, const SettingKey *key) {
    // An empty name means the dialog was cancelled. The folder and name of an earlier pick are
    // left in place, so callers have to look at PickDone first.
    if (dialog.FileName.isEmpty()) {
        state.PickDone = false;
        return;
    }
    QString folder;
    QString name;
    if (!splitChosenPath(dialog.FileName, folder, name)) {
        state.PickedFolder.clear();
        state.PickedName.clear();
        return;
    }
    state.PickDone = true;
    state.PickedFolder = folder;
    state.PickedName = name;
    // A folder whose name holds a line break serves this pick but is not remembered.
    if (key)
        WriteSetting(*key, folder);
}

} // namespace

void PickPcFile(ConsoleState &state, const QString &purpose, const QString &title,
                const QString &filterText) {
    ComDlg dialog;
    if (!title.isEmpty())
        dialog.DialogTitle = title;
    dialog.setFilter(filterText);
    const SettingKey *key = purposeKey(purpose);
    // Without a key InitDir keeps the value it was constructed with.
    if (key)
        dialog.InitDir = ReadSetting(*key, platform::homeFolder());
    dialog.ShowOpen();
    takeResult(state, dialog, key);
}

QString pickedPath(const ConsoleState &state) {
    const QString &folder = state.PickedFolder;
    if (folder.isEmpty() || state.PickedName.isEmpty())
        return {};
    return folder + (folder.endsWith('/') ? QString() : QStringLiteral("/")) + state.PickedName;
}

void PickPcSaveFile(ConsoleState &state, const QString &title, const QString &filterText,
                    const QString &defaultName) {
    ComDlg dialog;
    if (!title.isEmpty())
        dialog.DialogTitle = title;
    dialog.setFilter(filterText);
    dialog.setDefaultFileName(defaultName);
    // Received files are named from the line: they never start out among the home
    // folder's own files (a ".bashrc" there is the operator's shell).
    // The first one opens in the documents folder, or the home folder on a machine that has
    // none; a remembered folder that is gone is no start either.
    QString folder = ReadSetting(setting::Lastdirrecvfile);
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QDir(folder) == QDir(QDir::homePath()))
        folder = QFileInfo(platform::documentsFolder()).isDir() ? platform::documentsFolder() : platform::homeFolder();
    dialog.InitDir = folder;
    dialog.ShowSave();
    takeResult(state, dialog, &setting::Lastdirrecvfile);
}

// ---- ComDlg --------------------------------------------------------------------------------

ComDlg::ComDlg() : flags_(kHideReadOnly | kExplorer | kLongNames) {}

void ComDlg::setFilter(const QString &filterText) {
    filter_.clear();
    // "desc|pattern,desc|pattern"; a part holding several pairs ("a|*.a|b|*.b") is taken pairwise.
    for (const QString &part : filterText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(QLatin1Char('|'));
        // Stores description and pattern in turn and fills in an empty pattern when the last one
        // lacks it, so the list keeps an even length. "Text|*.txt,All" gives "Text", "*.txt",
        // "All" and "".
        for (qsizetype i = 0; i < fields.size(); i += 2)
            filter_ << fields.at(i) << (i + 1 < fields.size() ? fields.at(i + 1) : QString());
    }
}

// The parts are joined with commas and split again by the other overload, so a comma inside a part
// starts a new filter.
void ComDlg::setFilter(const QStringList &parts) {
    setFilter(parts.join(QLatin1Char(',')));
}

void ComDlg::setDefaultFileName(const QString &name) {
    // A longer name is ignored and the previous default stays.
    if (name.size() <= kMaxDefaultName)
        defaultName_ = name;
}

void ComDlg::setDefaultExt(const QString &text) {
    QString ext = text;
    // Dots go first, then the rest is cut to three characters: ".HTML" ends up as "htm".
    ext.remove(QLatin1Char('.'));
    defaultExt_ = ext.left(3).toLower();
}

void ComDlg::setAllowMultiSelect(bool on) {
    flags_ = on ? flags_ | kAllowMultiSelect : flags_ & ~kAllowMultiSelect;
}
void ComDlg::setRestoreCurDir(bool on) {
    flags_ = on ? flags_ | kNoChangeDir : flags_ & ~kNoChangeDir;
}
void ComDlg::setExistFlags(long flags) {
    // Only adds bits; those already set stay.
    flags_ |= flags;
}
void ComDlg::setCheckBoxVisible(bool on) {
    // The stored bit means hidden, so showing the box clears it.
    flags_ = on ? flags_ & ~kHideReadOnly : flags_ | kHideReadOnly;
}
void ComDlg::setCheckBoxSelected(bool on) {
    flags_ = on ? flags_ | kReadOnlyTicked : flags_ & ~kReadOnlyTicked;
}

bool ComDlg::ShowOpen() {
    return show(false);
}
bool ComDlg::ShowSave() {
    return show(true);
}

bool ComDlg::show(bool save) {
    if (save) {
        // A save names one file, so multi-select is dropped. These changes stay in flags_ after
        // the call.
        flags_ &= ~kAllowMultiSelect;
        flags_ |= kPathMustExist | kOverwritePrompt;
    }
    // The read-only box is never shown ticked.
    flags_ &= ~kReadOnlyTicked;

    platform::FileDialogRequest request;
    request.save = save;
    request.owner = QApplication::activeWindow();
    request.title = DialogTitle;
    for (qsizetype i = 0; i + 1 < filter_.size(); i += 2)
        request.filters.append({filter_.at(i), filter_.at(i + 1)});
    request.filterIndex = FilterIndex;
    request.folder = InitDir;
    request.fileName = defaultName_;
    request.defaultExtension = defaultExt_;
    request.multiSelect = (flags_ & kAllowMultiSelect) != 0;
    request.confirmOverwrite = (flags_ & kOverwritePrompt) != 0;

    // Emptied before the dialog opens, so a cancel cannot leave the results of an earlier call
    // behind; takeResult relies on this.
    FileName.clear();
    FileTitle.clear();
    Directory.clear();
    Extension.clear();
    FileNames.clear();
    FileTitles.clear();

    // Taken before the dialog, which may change the current folder, and put back before the cancel
    // test so that a cancelled dialog restores it too.
    const QString currentFolder = QDir::currentPath();
    const platform::FileDialogResult result = platform::ui().chooseFiles(request);
    if (flags_ & kNoChangeDir)
        QDir::setCurrent(currentFolder);
    if (result.files.isEmpty())
        return false;
    // Updated only after a choice, so the next call on the same object starts with the filter last
    // used.
    FilterIndex = result.filterIndex;

    const QString first = result.files.first();
    const qsizetype slash = first.lastIndexOf(QLatin1Char('/'));
    // The folder without its closing "/", except the root, which is "/" itself.
    Directory = slash > 0 ? first.left(slash) : slash == 0 ? QStringLiteral("/") : QString();
    if (result.files.size() == 1) {
        FileName = first;
        // Also right without a slash: lastIndexOf gives -1, and mid(0) is the whole text. For
        // "/data/x.tar.gz" the title is "x.tar.gz" and the extension, taken after the last dot, is
        // "gz".
        FileTitle = first.mid(slash + 1);
        const qsizetype dot = FileTitle.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            Extension = FileTitle.mid(dot + 1);
        FileTitles << FileTitle;
        FileNames << FileName;
        return true;
    }
    // Several files: names and full paths in the lists, no single FileName.
    for (const QString &path : result.files) {
        // Each title is cut from its own path, while Directory comes from the first file alone.
        FileTitles << path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        FileNames << path;
    }
    return true;
}

} // namespace console
