/*
 * Gives the windows one place for message boxes, file dialogs, text prompts and the busy cursor.
 * Callers reach it through ui(), which answers the desktop implementation until installUi puts
 * another in its place. The dialogs take their parent from dialogOwner, and chooseFiles leaves its
 * own parent in lastFileDialogOwner for the dialog that follows. The button tables of buttonsOf
 * serve both the real message box and defaultAnswer, so the two agree on which button is the
 * default.
 */
#include "platform/uiservices.h"

#include "platform/desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace platform {

namespace {
DesktopUi desktopUi;
// A plain pointer that owns nothing: an installed object must stay alive until installUi is called
// again.
UiServices *current = &desktopUi;
// A QPointer turns null by itself when the window is destroyed, so dialogOwner cannot return a
// deleted one.
QPointer<QWidget> lastFileDialogOwner;

QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The order counts: default buttons are numbered by it, and message falls back on the last entry.
// buttonsOf puts at least one pair in, which at() and back() rely on.
struct ButtonSet {
    QList<QPair<QMessageBox::StandardButton, MessageAnswer>> buttons;
};

ButtonSet buttonsOf(MessageButtons set) {
    using B = QMessageBox;
    using A = MessageAnswer;
    switch (set) {
    case MessageButtons::OkCancel:
        return {{{B::Ok, A::Ok}, {B::Cancel, A::Cancel}}};
    case MessageButtons::AbortRetryIgnore:
        return {{{B::Abort, A::Abort}, {B::Retry, A::Retry}, {B::Ignore, A::Ignore}}};
    case MessageButtons::YesNoCancel:
        return {{{B::Yes, A::Yes}, {B::No, A::No}, {B::Cancel, A::Cancel}}};
    case MessageButtons::YesNo:
        return {{{B::Yes, A::Yes}, {B::No, A::No}}};
    case MessageButtons::RetryCancel:
        return {{{B::Retry, A::Retry}, {B::Cancel, A::Cancel}}};
    case MessageButtons::CancelTryContinue:
        // Try Again and Continue are the Retry and Ignore buttons under their own captions.
        return {{{B::Cancel, A::Cancel}, {B::Retry, A::TryAgain}, {B::Ignore, A::Continue}}};
    case MessageButtons::Ok:
        break;
    }
    return {{{B::Ok, A::Ok}}};
}
// Which button Enter presses: the one numbered from 1, the first when out of range.
qsizetype defaultIndex(const ButtonSet &set, int defaultButton) {
    // For Yes, No, Cancel, 2 gives index 1, which is No; 0 or 4 gives index 0, which is Yes.
    return defaultButton >= 1 && defaultButton <= set.buttons.size() ? defaultButton - 1 : 0;
}
} // namespace

// Answers as if Enter were pressed at once, without showing a box: for CancelTryContinue and
// button 2 that is TryAgain.
MessageAnswer defaultAnswer(MessageButtons buttons, int defaultButton) {
    const ButtonSet set = buttonsOf(buttons);
    return set.buttons.at(defaultIndex(set, defaultButton)).second;
}

QWidget *dialogOwner(QWidget *owner) {
    // The given widget may be a child deep in a form; its top-level window becomes the parent.
    // Without one, a running modal dialog goes before the active window, since a box opened behind
    // it could not be reached. The result may still be null.
    if (owner)
        return owner->window();
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return lastFileDialogOwner.data();
}

UiServices &ui() { return *current; }

// nullptr brings the desktop implementation back.
void installUi(UiServices *services) { current = services ? services : &desktopUi; }

MessageAnswer DesktopUi::message(const QString &text, const QString &title, MessageIcon icon,
                                 MessageButtons buttons, QWidget *owner, int defaultButton) {
    QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, dialogOwner(owner));
    ButtonSet set = buttonsOf(buttons);
    for (const auto &b : set.buttons)
        box.addButton(b.first);
    if (buttons == MessageButtons::CancelTryContinue) {
        // The captions can be set just after the buttons are added, since button() returns null
        // for one the box does not have. The codes stay Retry and Ignore, which the table maps to
        // TryAgain and Continue.
        box.button(QMessageBox::Retry)->setText(QStringLiteral("&Try Again"));
        box.button(QMessageBox::Ignore)->setText(QStringLiteral("&Continue"));
    }
    box.setDefaultButton(set.buttons.at(defaultIndex(set, defaultButton)).first);
    // For a standard button exec returns its StandardButton value, which the loop looks up in the
    // same table that filled the box.
    auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto &b : set.buttons)
        if (b.first == pressed)
            return b.second;
    // Closed by the window's close box: the answer of the last (cancelling) button.
    return set.buttons.back().second;
}

void DesktopUi::beep() { QApplication::beep(); }

int DesktopUi::runModal(QDialog &dialog) { return dialog.exec(); }

QStringList systemMasks(const QString &masks) {
    QStringList out;
    for (QString mask : masks.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        mask = mask.trimmed();
        // As a glob, "*.*" asks for a dot in the name, and files without an extension would vanish
        // from the list. So "*.txt; *.*" gives "*.txt" and "*", while "readme.*" gives both
        // "readme.*" and "readme".
        if (mask.endsWith(QLatin1String(".*"))) {
            const QString stem = mask.chopped(2);
            // A stem that ends in "*" already matches what the full mask would, so the mask itself
            // is left out.
            if (!stem.endsWith(QLatin1Char('*')))
                out << mask;
            out << (stem.isEmpty() ? QStringLiteral("*") : stem);
        } else if (!mask.isEmpty()) {
            out << mask;
        }
    }
    return out;
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileDialogRequest &request) {
    // A folder that is gone would open the dialog in the working folder (the program's own,
    // among its libraries): the home folder instead.
    const QString folder = QFileInfo(request.folder).isDir() ? request.folder : homeFolder();
    auto dialog = std::make_unique<QFileDialog>(dialogOwner(request.owner), request.title, folder);
    // Qt's own dialog on every desktop: the filters show their descriptions exactly.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The description is shown as it is; the masks in the last brackets are the system's.
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    // Both texts go through one arg call, so a "%2" inside a description is not taken for the
    // place of the masks. Qt wants masks divided by spaces: "Text" with "*.txt;*.log" becomes
    // "Text (*.txt *.log)".
    for (const auto &f : request.filters)
        filters << QStringLiteral("%1 (%2)").arg(f.first, systemMasks(f.second).join(QLatin1Char(' ')));
    dialog->setNameFilters(filters);
    // Filters are numbered from 1, and a number outside the list leaves Qt's own choice. It has to
    // follow setNameFilters, which supplies the entries to select from.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog->selectNameFilter(filters.at(request.filterIndex - 1));
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, and there multiSelect has no effect.
    if (request.save)
        dialog->setFileMode(QFileDialog::AnyFile);
    else
        dialog->setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog->setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty())
        dialog->selectFile(request.fileName);
    return dialog;
}

FileDialogResult DesktopUi::chooseFiles(const FileDialogRequest &request) {
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(request);
    // Held as a QPointer because exec runs an event loop, in which the window may be destroyed.
    const QPointer<QWidget> owner = dialog->parentWidget();
    FileDialogResult result;
    if (dialog->exec() == QDialog::Accepted) {
        result.files = dialog->selectedFiles();
        // Back to numbering from 1: the third filter gives 3, and one not found gives -1 + 1 = 0.
        // A cancelled dialog skips this block and leaves the file list empty.
        result.filterIndex = static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter())) + 1;
    }
    // What the window does next (a message, another dialog) belongs to it again.
    lastFileDialogOwner = owner;
    if (owner)
        owner->activateWindow();
    return result;
}

std::optional<QString> DesktopUi::inputText(const QString &prompt, const QString &title, const QString &initial,
                                            QWidget *owner) {
    bool ok = false;
    QString text = QInputDialog::getText(dialogOwner(owner), title, prompt,
                                         QLineEdit::Normal, initial, &ok);
    // The flag tells a cancelled prompt (nullopt) from an empty text that was accepted.
    if (!ok)
        return std::nullopt;
    return text;
}

// Qt stacks override cursors, so this one needs exactly one restore, which release sees to. Nested
// objects keep the wait cursor up until the outermost is released.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { release(); }

void BusyCursor::release() {
    // release may be called early and runs again from the destructor. Without the flag the second
    // call would take another object's cursor off the stack.
    if (active_) {
        active_ = false;
        QApplication::restoreOverrideCursor();
    }
}

} // namespace platform
