// Terminal file operations: list, view, delete, receive, send, drive and key record.
#include "common/numbers.h"
#include "common/safefile.h"
#include "editor/formeditor.h"
#include "automation/procx.h"
#include "widgets/filedrop.h"
#include "mainwindow/mainform.h"
#include "state/pcfiles.h"
#include "mainwindow/timedcalls.h"
#include "widgets/pickers.h"
#include "state/settings.h"
#include "dialogs/viewform.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "platform/widgets.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <memory>
#include <optional>

namespace console {

namespace {

constexpr int32_t kViewBufferLength = 32766;

const QString kSendFilter =
    QStringLiteral("Proc source code (*.SRC)|*.src,Text file (*.TXT)|*.txt,All files (*.*)|*.*");

int32_t leadingNumber(const QString &text) {
    return common::readWholeNumber(toLibraryText(text).toStdString());
}

// The file name of a list line: its first 8 characters without trailing blanks.
QString fileNameOf(const QListWidgetItem *item) {
    QString name = item->text().left(8);
    while (name.endsWith(' '))
        name.chop(1);
    return name;
}



// A terminal's drives hold 1 MB at most.
constexpr size_t kWholeFileLimit = 2 * 1024 * 1024;

// The whole terminal file, received into a folder of its own that goes with it; nothing
// when it cannot be had.
std::optional<QByteArray> wholeTerminalFile(session::Session &session, const QString &name) {
    const common::OwnTempFolder folder("moxtrel-view-"); // swept when a killed run left it
    if (!folder)
        return std::nullopt;
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder.path())) + QStringLiteral("/file");
    if (session.receiveFile(libraryBytes(name), pcPath(path).toStdString()).result < 0)
        return std::nullopt;
    const auto text = common::readRegularFile(pcPath(path).toStdString(), kWholeFileLimit);
    if (!text)
        return std::nullopt;
    return QByteArray::fromStdString(*text);
}

// A folder is no file: the library would be asked to send it and fail.
bool isSingleFile(const QStringList &paths) {
    return paths.size() == 1 && !paths.front().isEmpty() && !QFileInfo(paths.front()).isDir();
}

} // namespace

// Lives as a child of the main window: ignores Enter in the pattern and name boxes, and keeps
// the translator for the rest of the run.
class MainForm::FilesHelper : public QObject {
public:
    // The watched controls are kept here: the form's ui is gone before its children are.
    FilesHelper(MainForm *form, Ui::MainForm *ui)
        : QObject(form), form_(form), pattern_(ui->txtPattern), sendName_(ui->txtSendFile),
          fileList_(ui->lstListFiles) {
        for (QObject *w : {pattern_, sendName_, fileList_})
            w->installEventFilter(this);
    }

    automation::Procx &procx() {
        if (!procx_)
            procx_ = std::make_unique<automation::Procx>();
        return *procx_;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == fileList_ && enter && key->modifiers() == Qt::NoModifier) {
            // Enter on the file chosen with the arrows opens it, as a double-click does.
            form_->lstListFilesDblClick();
            return true;
        }
        return (watched == pattern_ || watched == sendName_) && enter;
    }

private:
    MainForm *form_;
    QObject *pattern_;
    QObject *sendName_;
    QObject *fileList_;
    std::unique_ptr<automation::Procx> procx_;
};

void MainForm::wireFiles() {
    filesHelper = new FilesHelper(this, ui.get());
    new FileDropFilter(ui->cmdSendFile, isSingleFile,
                       [this](const QStringList &paths, Qt::DropActions) { return cmdSendFileDrop(paths); });

    connect(ui->cmdListFiles, &QPushButton::clicked, this, &MainForm::cmdListFilesClick);
    connect(ui->lstListFiles, &QListWidget::itemClicked, this, &MainForm::lstListFilesClick);
    // The file chosen with the arrow keys is the one DeleFile and RecvFile act on.
    connect(ui->lstListFiles, &QListWidget::currentItemChanged, this, &MainForm::lstListFilesClick);
    connect(ui->lstListFiles, &QListWidget::itemDoubleClicked, this, &MainForm::lstListFilesDblClick);
    platform::keepExclusive({driveButton(0), driveButton(1), driveButton(2)},
                            [this](int index) { optDriveClick(index); });
    connect(ui->cmdDeleFile, &QPushButton::clicked, this, &MainForm::cmdDeleFileClick);
    connect(ui->cmdRecvFile, &QPushButton::clicked, this, &MainForm::cmdRecvFileClick);
    connect(ui->cmdSendFile, &QPushButton::clicked, this, &MainForm::cmdSendFileClick);
    connect(ui->cmdSetRecKey, &QPushButton::clicked, this, &MainForm::cmdSetRecKeyClick);
    connect(ui->cmdSetRecKeySTR, &QPushButton::clicked, this, &MainForm::cmdSetRecKeySTRClick);

    connect(ui->lblDeleName, &platform::ClickLabel::clicked, this, [this] {
        ui->lblDeleName->clear();
        ui->lblDeleFile->clear();
    });
    connect(ui->lblRecFileDorv, &platform::ClickLabel::clicked, this, [this] {
        ui->lblRecFileDorv->clear();
        ui->lblRecFile->clear();
    });
    connect(ui->lblRecFilePC, &platform::ClickLabel::clicked, this, [this] {
        ui->lblRecFilePC->clear();
        ui->lblRecFilePC->setTag(QString());
    });
    connect(ui->lblSendOrig, &platform::ClickLabel::clicked, this, [this] {
        ui->lblSendOrig->clear();
        ui->lblSendOrig->setTag(QString());
        ui->lblSendFile->clear();
        ui->chkPacked->setChecked(false);
    });
}

QRadioButton *MainForm::driveButton(int index) const {
    return findChild<QRadioButton *>(QStringLiteral("optDrive_%1").arg(index));
}

int32_t MainForm::cmdListFilesClick() {
    ui->lblListFiles->clear();
    ui->lstListFiles->clear();
    platform::BusyCursor busy;
    const session::CallResult r =
        timedCall(ui->lblElapsed, [&] { return session_->listFiles(libraryBytes(ui->txtPattern->text())); });
    const int32_t count = r.result;
    ui->lblListFiles->setText(QString::number(count));
    if (count > 0)
        ui->lstListFiles->addItems(fileListLines(std::string_view(r.buffer).substr(0, kListBufferLength), count));
    return count;
}

void MainForm::lstListFilesClick() {
    const QListWidgetItem *item = ui->lstListFiles->currentItem();
    if (!item)
        return;
    const QString name = fileNameOf(item);
    ui->lblDeleName->setText(name);
    ui->lblRecFileDorv->setText(name);
}

void MainForm::lstListFilesDblClick() {
    const QListWidgetItem *item = ui->lstListFiles->currentItem();
    if (!item)
        return;
    platform::BusyCursor busy;
    const QString name = fileNameOf(item);
    state_.ViewFileName = name;
    const session::CallResult r = session_->viewFile(libraryBytes(name), kViewBufferLength);
    if (!r.ok()) {
        platform::ui().beep();
        platform::ui().message(QStringLiteral("Error Receiving File."), QStringLiteral("View File"),
                               platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
        return;
    }
    // A text box ends at the first zero: that is the file's text.
    state_.ViewBuffer = QByteArray(r.reply.data(), static_cast<qsizetype>(r.reply.size()));
    const bool partial = fillsViewBuffer(state_.ViewBuffer.size(), kViewBufferLength);
    if (!ui->chkEdit->isChecked()) {
        busy.release();
        ViewForm viewer(state_.ViewFileName, state_.ViewBuffer, partial, this);
        platform::ui().runModal(viewer);
        return;
    }
    // The editor writes back what it holds: a file the view cut is fetched whole.
    const std::optional<QByteArray> whole = partial ? wholeTerminalFile(*session_, name) : std::nullopt;
    busy.release();
    state_.EditorText = whole ? *whole : state_.ViewBuffer;
    state_.EditorFileName = name;
    FormEditor editor(state_, this);
    if (partial && !whole) {
        editor.setPartialText(true);
        platform::ui().message(QStringLiteral("%1 is larger than the view and could not be received whole: the "
                                              "editor shows its first %2 bytes, read-only.")
                                   .arg(name)
                                   .arg(state_.ViewBuffer.size()),
                               QStringLiteral("View File"), platform::MessageIcon::Exclamation,
                               platform::MessageButtons::Ok, this);
    }
    platform::ui().runModal(editor);
}

void MainForm::optDriveClick(int index) {
    const QString letter = QString(QChar('A' + index));
    state_.currentDrive = letter;
    ui->lblChgDrv->clear();
    {
        platform::BusyCursor busy;
        ui->lblChgDrv->setText(QString::number(session_->changeDrive(libraryBytes(letter)).result));
    }
    ui->lstListFiles->clear();
    ui->txtPattern->clear();
}

void MainForm::cmdDeleFileClick() { deleteTerminalFile(true); }

bool MainForm::deleteTerminalFile(bool askFirst) {
    const QString name = ui->lblDeleName->text();
    if (name.isEmpty()) {
        platform::ui().beep();
        return false;
    }
    // A deleted file cannot be had back: the operator confirms, Enter keeps it.
    if (askFirst && platform::ui().message(QStringLiteral("Delete %1 from the terminal?").arg(name),
                                           QStringLiteral("DeleFile"), platform::MessageIcon::Question,
                                           platform::MessageButtons::YesNo, this, 2) != platform::MessageAnswer::Yes)
        return false;
    platform::BusyCursor busy;
    const int32_t result = timedCall(ui->lblElapsed, [&] { return session_->deleteFile(libraryBytes(name)); }).result;
    ui->lblDeleFile->setText(QString::number(result));
    if (result < 0)
        return false;
    // The list shows the file gone, and its count with it; the file is no target any more,
    // and no other file becomes the chosen one by itself.
    const QSignalBlocker quiet(ui->lstListFiles);
    int removed = 0;
    for (int row = ui->lstListFiles->count() - 1; row >= 0; --row)
        if (fileNameOf(ui->lstListFiles->item(row)) == name) {
            delete ui->lstListFiles->takeItem(row);
            ++removed;
        }
    ui->lstListFiles->setCurrentItem(nullptr);
    if (removed > 0)
        ui->lblListFiles->setText(QString::number(ui->lstListFiles->count()));
    ui->lblDeleName->clear();
    if (ui->lblRecFileDorv->text() == name)
        ui->lblRecFileDorv->clear();
    return true;
}

// RecvFile into a new file beside the PC file, which replaces it only once the whole file
// arrived. False when the new file cannot be made (said in a message).
bool MainForm::receiveFile(const QString &terminalName, const QString &path) {
    QString problem;
    bool arrived = false;
    {
        platform::BusyCursor busy;
        common::NewFileBeside incoming(pcPath(path).toStdString());
        if (!incoming) {
            platform::ui().message(QStringLiteral("Cannot write %1: %2")
                                       .arg(path, QString::fromLocal8Bit(incoming.status().error.c_str())),
                                   QStringLiteral("RecvFile"), platform::MessageIcon::Exclamation);
            return false;
        }
        const int32_t result = timedCall(ui->lblElapsed, [&] {
            return session_->receiveFile(libraryBytes(terminalName), incoming.path(), pcPath(path).toStdString());
        }).result;
        ui->lblRecFile->setText(QString::number(result));
        if (result >= 0) {
            const common::FileResult placed = incoming.commit();
            arrived = bool(placed);
            if (!placed)
                problem = QStringLiteral("The received file cannot be put in place as %1: %2")
                              .arg(path, QString::fromLocal8Bit(placed.error.c_str()));
            else if (placed.linksLeft)
                problem = linksLeftNote(path);
        }
    }
    if (!problem.isEmpty())
        platform::ui().message(problem, QStringLiteral("RecvFile"), platform::MessageIcon::Exclamation);
    return arrived;
}

void MainForm::cmdRecvFileClick() {
    // A key record applies to one transfer only.
    if (ui->lblDBLkey->tag() == QLatin1String("sent")) {
        ui->lblDBLkey->setTag(QString());
        ui->lblDBLkey->hide();
        ui->lblDBLkey->clear();
    }
    const QString terminalName = ui->lblRecFileDorv->text();
    if (terminalName.isEmpty()) {
        platform::ui().beep();
        return;
    }
    // The name comes from the library: only a plain file name, never a hidden one, may
    // reach the dialog.
    PickPcSaveFile(state_, QStringLiteral("RecvFile Dialog"), QStringLiteral("All files (*.*)|*.*"),
                   fromLibraryText(common::offeredFileName(toLibraryText(terminalName.trimmed()).toStdString())));
    if (!state_.PickDone)
        return;
    const QString path = platform::withSlash(state_.PickedFolder) + state_.PickedName;
    ui->lblRecFilePC->setTag(path);
    ui->lblRecFilePC->setText(state_.PickedName);
    if (!receiveFile(terminalName, path)) {
        // Nothing arrived: no PC file may be named as received, and the key record still
        // waits for the transfer it was meant for.
        ui->lblRecFilePC->setTag(QString());
        ui->lblRecFilePC->clear();
        return;
    }
    QPalette hidden = ui->lblDBLkey->palette();
    hidden.setColor(QPalette::WindowText, hidden.color(ui->lblDBLkey->backgroundRole()));
    ui->lblDBLkey->setPalette(hidden);
    ui->lblDBLkey->setTag(QStringLiteral("sent"));
}

void MainForm::cmdSendFileClick() {
    platform::ClickLabel *orig = ui->lblSendOrig;
    if (orig->tag().isEmpty()) {
        PickPcFile(state_, QStringLiteral("SNDF"), QStringLiteral("SendFile Dialog"), kSendFilter);
        if (!state_.PickDone)
            return;
        orig->setTag(platform::withSlash(state_.PickedFolder) + state_.PickedName);
        orig->setText(state_.PickedName);
        ui->txtSendFile->setText(
            fromLibraryText(automation::terminalNameFor(toLibraryText(state_.PickedName).toStdString())));
        return;
    }
    const QString terminalName = ui->txtSendFile->text();
    if (terminalName.isEmpty()) {
        platform::ui().beep();
        return;
    }
    platform::BusyCursor busy;
    ui->lblSendFile->clear();
    const int32_t packed = ui->chkPacked->isChecked() ? 1 : 0;
    const int32_t recordLength = leadingNumber(ui->txtRecLen->text());
    // The file this label recorded, whatever another picker chose since.
    QString path = orig->tag();
    if (path.toUpper().contains(QStringLiteral(".SRC"))) {
        const qsizetype slash = path.lastIndexOf('/');
        const QString folder = path.left(slash + 1);
        const QString source = path.mid(slash + 1);
        automation::Procx &procx = filesHelper->procx();
        if (procx.Compile(pcPath(folder).toStdString(), pcPath(source).toStdString(),
                          pcPath(terminalName).toStdString()) != 1) {
            busy.release();
            platform::ui().message(fromLibraryText(procx.Error()), QString(), platform::MessageIcon::None,
                                   platform::MessageButtons::Ok, this);
            return;
        }
        path = folder + terminalName;
        if (procx.OutputLinksLeft())
            platform::ui().message(linksLeftNote(path), QString(), platform::MessageIcon::Information,
                                   platform::MessageButtons::Ok, this);
    }
    const int32_t result = timedCall(ui->lblElapsed, [&] {
        return session_->sendFile(pcPath(path).toStdString(), libraryBytes(terminalName), packed, recordLength);
    }).result;
    ui->lblSendFile->setText(QString::number(result));
}

bool MainForm::cmdSendFileDrop(const QStringList &paths) {
    if (!isSingleFile(paths))
        return false;
    const QString &path = paths.front();
    const QString terminalName = path.mid(path.lastIndexOf('/') + 1);
    platform::BusyCursor busy;
    const int32_t result = session_->sendFile(pcPath(path).toStdString(), libraryBytes(terminalName),
                                              ui->chkPacked->isChecked() ? 1 : 0, leadingNumber(ui->txtRecLen->text()))
                               .result;
    ui->lblSendFile->setText(QString::number(result));
    // The labels beside the button name what was sent; the next press picks anew (the
    // dropped file is sent as it is, never compiled over itself).
    ui->lblSendOrig->setText(path.mid(path.lastIndexOf('/') + 1));
    ui->lblSendOrig->setTag(QString());
    ui->txtSendFile->setText(terminalName);
    return true;
}

void MainForm::cmdSetRecKeyClick() {
    const QString text = commandText();
    showKeyRecord(text);
    session_->setKeyRecord(leadingNumber(text));
}

void MainForm::cmdSetRecKeySTRClick() {
    const QString text = commandText();
    ui->lblDBLkey->setText(text);
    if (text.isEmpty()) {
        platform::ui().beep();
        return;
    }
    showKeyRecord(text);
    session_->setKeyRecordText(libraryBytes(text));
}

void MainForm::showKeyRecord(const QString &text) {
    ui->lblDBLkey->setText(text);
    QPalette black = ui->lblDBLkey->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ui->lblDBLkey->setPalette(black);
    ui->lblDBLkey->setTag(QString());
    ui->lblDBLkey->show();
}

} // namespace console
