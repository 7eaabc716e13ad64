// Program and firmware load, and the flash erase sequence that prepares a firmware load.
#include "widgets/filedrop.h"
#include "firmware/flashform.h"
#include "firmware/pagemask.h"
#include "firmware/xbhloader.h"
#include "mainwindow/mainform.h"
#include "state/pcfiles.h"
#include "mainwindow/timedcalls.h"
#include "widgets/pickers.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTimer>

namespace console {

namespace {

const QString kLoadFilter = QStringLiteral("Firmware file (*.xbh)|*.xbh,Firmware for RamCard (*.A03)|*.a03,"
                                           "Text file (*.txt)|*.txt,All files (*.*)|*.*");
const QString kEraseTitle = QStringLiteral("Flash memory erasing...");
constexpr int kNoButton = 2; // of Yes, No, Cancel: Enter must not erase

bool namesImage(const QString &name) { return name.toLower().contains(QStringLiteral(".xbh")); }

// While the console sends a sequence of its own, AutoMsg's timer is stopped, and afterwards
// the command box holds the operator's text again: the timer repeats the box's text every
// second, and an erase or "%%" repeated after the load would undo it.
class OwnCommands {
public:
    OwnCommands(QTimer *autoMsg, const QCheckBox *autoMsgBox, QComboBox *box)
        : timer_(autoMsg), ticked_(autoMsgBox), box_(box), text_(box->currentText()) {
        timer_->stop();
    }
    ~OwnCommands() {
        box_->setEditText(text_);
        if (ticked_->isChecked())
            timer_->start();
    }
    OwnCommands(const OwnCommands &) = delete;
    OwnCommands &operator=(const OwnCommands &) = delete;

private:
    QTimer *timer_;
    const QCheckBox *ticked_;
    QComboBox *box_;
    QString text_;
};

} // namespace

void MainForm::wireFirmware() {
    connect(ui->cmdLoadPrg, &QPushButton::clicked, this, &MainForm::cmdLoadPrgClick);
    connect(ui->cmdxFlash, &QPushButton::clicked, this, &MainForm::cmdxFlashClick);
    connect(ui->lblPrgOrig, &platform::ClickLabel::clicked, this, &MainForm::lblPrgOrigClick);
    new FileDropFilter(
        ui->lblPrgOrig, [](const QStringList &paths) { return !paths.isEmpty(); },
        [this](const QStringList &paths, Qt::DropActions offered) {
            lblPrgOrigDrop(paths, offered);
            return true;
        });
}

QString MainForm::shownImagePath() const {
    const QString recorded = ui->lblPrgOrig->tag();
    return recorded.isEmpty() ? droppedImagePath : recorded;
}

void MainForm::lblPrgOrigClick() {
    ui->lblPrgOrig->clear();
    ui->lblPrgOrig->setTag(QString());
    droppedImagePath.clear();
    ui->lblLoadPrg->clear();
    state_.PickedFolder.clear();
    state_.PickedName.clear();
    DroppedImage = false;
}

void MainForm::lblPrgOrigDrop(const QStringList &paths, Qt::DropActions offered) {
    DroppedImage = false;
    constexpr Qt::DropActions copyMoveLink = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if ((offered & copyMoveLink) != copyMoveLink || paths.isEmpty())
        return;
    const QString &file = paths.front();
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0 || slash >= file.size() - 1)
        return;
    // An image dropped runs the erase: not while xFlash itself is off (monitor mode, AutoGetResp,
    // AutoMsg), where the sequence would go out the wrong way or be repeated by a timer.
    if (namesImage(file.mid(slash + 1)) && !ui->cmdxFlash->isEnabled()) {
        platform::ui().message(file.mid(slash + 1) + QStringLiteral(" was not taken: xFlash is disabled while Vel58 "
                                                                      "Monitor, AutoGetResp or AutoMsg is on. "
                                                                      "Nothing was erased."),
                               kEraseTitle, platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
        return;
    }
    ui->lblLoadPrg->clear();
    state_.PickedFolder = file.left(slash + 1);
    state_.PickedName = file.mid(slash + 1);
    ui->lblPrgOrig->setText(state_.PickedName);
    // The label shows the dropped file now: a path recorded before must not be loaded under its name.
    ui->lblPrgOrig->setTag(QString());
    droppedImagePath = file;
    if (!namesImage(state_.PickedName))
        return;
    DroppedImage = true;
    cmdxFlashClick();
}

void MainForm::cmdLoadPrgClick() {
    platform::ClickLabel *orig = ui->lblPrgOrig;
    if (orig->tag().isEmpty()) {
        QString path;
        if (DroppedImage) {
            state_.PickDone = true;
            path = droppedImagePath;
        } else {
            PickPcFile(state_, QStringLiteral("LPRG"), QStringLiteral("LoadPrg Dialog"), kLoadFilter);
            if (!state_.PickDone)
                return;
            state_.PickedFolder = platform::withSlash(state_.PickedFolder);
            path = state_.PickedFolder + state_.PickedName;
        }
        if (path.isEmpty())
            return;
        orig->setTag(path);
        orig->setText(path.mid(path.lastIndexOf('/') + 1));
        droppedImagePath.clear();
        DroppedImage = false; // recorded: a later erase must not load it by itself
        return;
    }
    const OwnCommands own(AutoMsgTimer, ui->chkAutoMsg, ui->cmbSend);
    int32_t loaded;
    {
        platform::BusyCursor busy;
        ui->lblLoadPrg->clear();
        loaded = timedCall(ui->lblElapsed, [&] { return session_->sendProgram(pcPath(orig->tag()).toStdString()); }).result;
        ui->lblLoadPrg->setText(QString::number(loaded));
    }
    if (!BootLoadArmed)
        return;
    auto &desk = platform::ui();
    if (loaded < 0) {
        desk.message(QStringLiteral("Update Error !!"), QString(), platform::MessageIcon::Critical,
                     platform::MessageButtons::Ok, this);
        return;
    }
    if (desk.message(QStringLiteral("Have you finished to load a FW block ?"), QStringLiteral("Attention"),
                     platform::MessageIcon::Exclamation, platform::MessageButtons::YesNo,
                     this) != platform::MessageAnswer::Yes)
        return; // still armed: the next load asks again
    BootLoadArmed = false;
    if (!TRunCmd(QStringLiteral("CFG 88 0"))) {
        desk.message(QStringLiteral("CFG 88 0 was refused (") + ui->lblSend->text() +
                         QStringLiteral("): the terminal is still in its boot loader."),
                     QString(), platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
        return;
    }
    const bool rebooted = TRunCmd(QStringLiteral("%%"));
    if (loaded > 0 && rebooted)
        desk.message(QStringLiteral("Update Firmware OK!"), QString(), platform::MessageIcon::None,
                     platform::MessageButtons::Ok, this);
    else
        desk.message(QStringLiteral("Error on reboot !!"), QString(), platform::MessageIcon::Critical,
                     platform::MessageButtons::Ok, this);
}

void MainForm::cmdxFlashClick() {
    auto &desk = platform::ui();
    const QString caption = ui->lblPrgOrig->text();
    if (!namesImage(caption)) {
        desk.message(QStringLiteral("No file *.xbh selected!"), QString(), platform::MessageIcon::Information,
                     platform::MessageButtons::Ok, this);
        return;
    }
    const platform::MessageAnswer answer =
        desk.message(QStringLiteral("Erase Flash pages according to ") + caption + QStringLiteral(" Data content ?"),
                     kEraseTitle, platform::MessageIcon::Exclamation, platform::MessageButtons::YesNoCancel, this,
                     kNoButton);
    if (answer == platform::MessageAnswer::Cancel) {
        desk.message(QStringLiteral("User Abort !!"), QString(), platform::MessageIcon::Exclamation,
                     platform::MessageButtons::CancelTryContinue, this);
        return;
    }
    bool choosePages = answer != platform::MessageAnswer::Yes;
    if (!choosePages) {
        // The image the label shows, whatever another picker has chosen since.
        std::string why;
        const auto mask = firmware::XBHLoader().Decode(pcPath(shownImagePath()).toStdString(), &why);
        if (!mask) {
            desk.message(QStringLiteral("Cannot read ") + shownImagePath() + QStringLiteral(": ") +
                             QString::fromLocal8Bit(why.c_str()) + QStringLiteral(". Nothing was erased."),
                         kEraseTitle, platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
            return;
        }
        state_.PageMask = *mask;
        choosePages = firmware::selectsNoPage(state_.PageMask);
    }
    if (choosePages) {
        FlashForm pages(state_.PageMask, this);
        desk.runModal(pages);
    }
    FlashSequence();
    if (DroppedImage)
        cmdLoadPrgClick(); // records the dropped image, and the drop's state ends with it
}

bool MainForm::FlashSequence() {
    BootLoadArmed = false;
    const OwnCommands own(AutoMsgTimer, ui->chkAutoMsg, ui->cmbSend);
    if (firmware::selectsNoPage(state_.PageMask)) {
        platform::ui().message(QStringLiteral("Please, select one or more pages"), QString(),
                               platform::MessageIcon::None, platform::MessageButtons::Ok, this);
        return false;
    }
    const firmware::FlashCommands commands = firmware::flashCommandsFor(state_.PageMask);
    for (const std::string &command : firmware::bootLoaderEntry(commands))
        if (!TRunCmd(QString::fromStdString(command)))
            return false;
    for (const std::string &command : commands.erase)
        if (!TRunCmd(QString::fromStdString(command)))
            return false;
    if (ui->lblSend->text() != QLatin1String("0"))
        return false;
    BootLoadArmed = true;
    return true;
}

} // namespace console
