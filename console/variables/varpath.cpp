#include "variables/varpath.h"

#include "state/consolestate.h"
#include "state/settings.h"
#include "widgets/windowparts.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "ui_varpath.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace console {

namespace {

constexpr int kPathRole = Qt::UserRole;

// Why a folder cannot be listed, in the system's words; empty when it can.
QString listingError(const QString &folder) {
    const QByteArray name = QFile::encodeName(folder);
    DIR *dir = ::opendir(name.constData());
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return {};
}

} // namespace

VarPath::VarPath(ConsoleState &state, std::function<void()> chosen, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::VarPath>()), state_(state), chosen_(std::move(chosen)) {
    ui->setupUi(this);
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            ui->drvList->addItem(platform::withSlash(volume.rootPath()));

    connect(ui->dirList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QString target = item->data(kPathRole).toString();
        QString error;
        if (!setFolder(target, &error))
            platform::ui().message(error, QStringLiteral("Disk Error"), platform::MessageIcon::Exclamation);
    });
    connect(ui->drvList, &QComboBox::activated, this, &VarPath::drvListChange);
    connect(ui->cmdOk, &QPushButton::clicked, this, &VarPath::cmdOkClick);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Opening: the remembered drive, then the remembered folder; a step that fails ends it.
    const int drive = ReadNumberSetting(setting::LastDrv);
    if (drive < 0 || drive >= ui->drvList->count())
        return;
    ui->drvList->setCurrentIndex(drive);
    if (!setFolder(ui->drvList->itemText(drive)))
        return;
    setFolder(ReadSetting(setting::LastDir, platform::homeFolder()));
}

VarPath::~VarPath() = default;

int VarPath::driveOf(const QString &folder) const {
    int best = -1;
    for (int i = 0; i < ui->drvList->count(); ++i) {
        const QString root = ui->drvList->itemText(i);
        if (folder.startsWith(root) && (best < 0 || root.size() > ui->drvList->itemText(best).size()))
            best = i;
    }
    return best;
}

bool VarPath::setFolder(const QString &folder, QString *error) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isDir()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(ENOENT));
        return false;
    }
    if (const QString why = listingError(canonical); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    folder_ = platform::withSlash(canonical);
    fillDirList();
    dirListChange();
    return true;
}

void VarPath::fillDirList() {
    ui->dirList->clear();
    // The folder's ancestors from the root, then its own folders one step further in.
    QStringList parts = folder_.split('/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto add = [this](const QString &text, const QString &target, int depth) {
        auto *item = new QListWidgetItem(QString(depth * 2, ' ') + text, ui->dirList);
        item->setData(kPathRole, target);
    };
    add(QStringLiteral("/"), path, 0);
    int depth = 1;
    for (const QString &part : parts) {
        path += part + '/';
        add(part, path, depth++);
    }
    ui->dirList->setCurrentRow(ui->dirList->count() - 1);
    const QStringList children =
        QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &child : children)
        add(child, folder_ + child + '/', depth);
}

void VarPath::dirListChange() {
    const int drive = driveOf(folder_);
    if (drive >= 0) {
        const QSignalBlocker quiet(ui->drvList);
        ui->drvList->setCurrentIndex(drive);
    }
    state_.varPath = folder_;
}

void VarPath::drvListChange(int index) {
    QString error;
    if (index >= 0 && setFolder(ui->drvList->itemText(index), &error))
        return;
    platform::ui().message(error, QStringLiteral("Disk Error"), platform::MessageIcon::Exclamation);
    const QSignalBlocker quiet(ui->drvList);
    ui->drvList->setCurrentIndex(driveOf(folder_));
}

void VarPath::cmdOkClick() {
    const QString folder = state_.varPath;
    // A folder name may hold a line break; the settings file cannot keep one.
    if (folder.isEmpty() || folder.contains('\n') || folder.contains('\r'))
        return;
    SaveVarPath(folder, ui->drvList->currentIndex() < 0 ? 1 : ui->drvList->currentIndex());
    if (chosen_)
        chosen_();
}

} // namespace console
