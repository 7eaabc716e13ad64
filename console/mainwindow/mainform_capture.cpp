// The reply log's menu, its time stamps and the session capture.
#include "mainwindow/mainform.h"
#include "mainwindow/replylog.h"
#include "session/sessionrecord.h"
#include "state/settings.h"
#include "session/session.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "linklibs/binding.h"
#include "platform/serialports.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

namespace console {

namespace {

// A PC path as the settings file keeps it: its bytes as Latin-1 characters; nothing when
// the value would not read back as the same path.
std::optional<QString> settingsValueOfPath(const QString &path) {
    const QString value = fromLibraryText(QFile::encodeName(path).toStdString());
    if (value.isEmpty() || value.size() > 511 || value.trimmed() != value || value.contains(QLatin1Char('\n')) ||
        value.contains(QLatin1Char('\r')) || value.contains(QChar(0)))
        return std::nullopt;
    return value;
}

QString pathOfSettingsValue(const QString &value) {
    return QFile::decodeName(toLibraryText(value));
}

// A save dialog for files of one extension, or any file.
platform::FileDialogRequest saveRequest(QWidget *owner, const QString &title, const QString &kind,
                                        const QString &extension) {
    platform::FileDialogRequest request;
    request.save = true;
    request.owner = owner;
    request.title = title;
    const QString mask = QStringLiteral("*.") + extension;
    request.filters = {{QStringLiteral("%1 (%2)").arg(kind, mask), mask},
                       {QStringLiteral("All files (*.*)"), QStringLiteral("*.*")}};
    request.defaultExtension = extension;
    return request;
}

} // namespace

void MainForm::wireCapture() {
    ReplyLog *log = ui->lstReply;
    connect(log->saveAsAction(), &QAction::triggered, this, &MainForm::mnuSaveAsClick);
    connect(log->captureAction(), &QAction::triggered, this, &MainForm::mnuCaptureClick);
    connect(log->stopCaptureAction(), &QAction::triggered, this, &MainForm::mnuStopCaptureClick);
    // Only the operator's choice is written: setting the check at start-up writes nothing.
    connect(log->timeStampsAction(), &QAction::triggered, this, &MainForm::mnuTimeStampsClick);
}

void MainForm::restoreCapture() {
    ui->lstReply->setTimeStampsShown(ReadNumberSetting(setting::TimeStamps) == 1);
    if (ReadNumberSetting(setting::Capture) != 1)
        return;
    const QString value = ReadSetting(setting::CaptureFile);
    if (value.isEmpty())
        return;
    if (!startCapture(pathOfSettingsValue(value), false))
        WriteSetting(setting::Capture, 0); // said once; the next start does not try again
}

void MainForm::mnuTimeStampsClick() {
    WriteSetting(setting::TimeStamps, ui->lstReply->timeStampsShown() ? 1 : 0);
}

void MainForm::mnuSaveAsClick() {
    platform::FileDialogRequest request =
        saveRequest(this, QStringLiteral("Save Reply Log"), QStringLiteral("Text files"), QStringLiteral("txt"));
    request.fileName = QStringLiteral("replies.txt");
    request.confirmOverwrite = true;
    const platform::FileDialogResult chosen = platform::ui().chooseFiles(request);
    if (chosen.files.isEmpty())
        return;
    const QString path = chosen.files.first();
    const QStringList lines = ui->lstReply->shownLines(false);
    const QByteArray text = lines.isEmpty() ? QByteArray() : (lines.join(QLatin1Char('\n')) + '\n').toUtf8();
    const common::FileResult written =
        common::replaceFile(QFile::encodeName(path).toStdString(), text.toStdString(), common::LinkPolicy::Follow);
    if (!written)
        platform::ui().message(QStringLiteral("The reply log was not saved to %1: %2")
                                   .arg(path, QString::fromLocal8Bit(written.error.c_str())),
                               request.title, platform::MessageIcon::Exclamation, platform::MessageButtons::Ok, this);
}

void MainForm::mnuCaptureClick() {
    platform::FileDialogRequest request =
        saveRequest(this, QStringLiteral("Capture to File"), QStringLiteral("Capture files"), QStringLiteral("log"));
    // An existing capture is added to, never replaced: no question about overwriting.
    const QString last = ReadSetting(setting::CaptureFile);
    request.fileName = last.isEmpty() ? QStringLiteral("session.log") : pathOfSettingsValue(last);
    const platform::FileDialogResult chosen = platform::ui().chooseFiles(request);
    if (!chosen.files.isEmpty())
        startCapture(chosen.files.first(), true);
}

void MainForm::mnuStopCaptureClick() {
    stopCapture();
    WriteSetting(setting::Capture, 0);
}

bool MainForm::startCapture(const QString &path, bool remember) {
    if (!capture_.open(QFile::encodeName(path).toStdString())) {
        ui->lstReply->showCapture(QString());
        platform::ui().message(QStringLiteral("Cannot capture to %1: %2. The session is not captured.")
                                   .arg(path, QString::fromLocal8Bit(capture_.error().c_str())),
                               QStringLiteral("Capture to File"), platform::MessageIcon::Exclamation,
                               platform::MessageButtons::Ok, this);
        return false;
    }
    ui->lstReply->showCapture(path);
    if (!remember)
        return true;
    const std::optional<QString> value = settingsValueOfPath(path);
    if (!value) {
        WriteSetting(setting::Capture, 0);
        platform::ui().message(QStringLiteral("The name of the capture file cannot be kept in the settings file: "
                                              "the next start will not capture."),
                               QStringLiteral("Capture to File"), platform::MessageIcon::Information,
                               platform::MessageButtons::Ok, this);
        return true;
    }
    SettingsBatch batch;
    WriteSetting(setting::CaptureFile, *value);
    WriteSetting(setting::Capture, 1);
    return true;
}

void MainForm::stopCapture() {
    capture_.close();
    ui->lstReply->showCapture(QString());
}

// The record hangs on the session's signals; the window shows what it says of failures.
void MainForm::wireRecord() {
    record_ = new SessionRecord(*session_, capture_, stamps_);
    record_->onFailureLine([this](const QString &line) { appendToLog(line); });
    record_->onLineNote([this](const QString &line) { appendToLog(line); });
    // The session owns the lost line and its reopening; the window shows the state.
    session_->setDeviceOf([](int port) { return QFile::encodeName(platform::serialDeviceName(port)).toStdString(); });
    connect(session_.get(), &session::Session::lineLost, this, [this](const std::string &) {
        // The device's own name tells it; its whole path is in the strip's tooltip.
        const QString device = QFile::decodeName(QByteArray::fromStdString(session_->channelDevice()));
        ui->lstReply->showLineState(QStringLiteral("Line lost: %1 is gone \u2014 waiting for it")
                                        .arg(QFileInfo(device).fileName()), device);
    });
    connect(session_.get(), &session::Session::lineBack, this, [this](bool reopened, const std::string &note) {
        ui->lstReply->showLineState(reopened ? QString() : QString::fromStdString(note));
    });
    connect(session_.get(), &session::Session::lineWaitEnded, this, [this] { ui->lstReply->showLineState(QString()); });
    record_->onCaptureStopped([this](const QString &path, const QString &reason) {
        // A full disk or a vanished drive: the operator learns that the record has a gap.
        ui->lstReply->showCapture(QString());
        WriteSetting(setting::Capture, 0);
        platform::ui().message(QStringLiteral("The capture to %1 stopped: %2").arg(path, reason),
                               QStringLiteral("Capture to File"), platform::MessageIcon::Exclamation,
                               platform::MessageButtons::Ok, this);
    });
    // A failure of the terminal link library shows GetError's number and text; its next
    // success clears them.
    connect(session_.get(), &session::Session::failed, this, [this](int, const session::CallResult &call, const QString &) {
        if (call.library != session::Library::Dorvc)
            return;
        ui->lblGetError->setText(QString::number(call.errorNumber));
        ui->lblGetErrorMsg->setText(call.errorNumber >= 0 ? fromLibraryText(call.errorText) : QString());
    });
    connect(session_.get(), &session::Session::callEnded, this, [this](const session::CallResult &call) {
        if (call.ok() && call.library == session::Library::Dorvc) {
            ui->lblGetError->clear();
            ui->lblGetErrorMsg->clear();
        }
    });
    // Before a terminal is chosen on the channel, the records name the direct terminal in
    // mode 3, else the address box's number.
    session_->setAddressSource([this] {
        if (state_.channel.nDevice == 3)
            return 0;
        const QString text = ui->txtSetTerm->text();
        return text.isEmpty() ? -1 : common::readWholeNumber(toLibraryText(text).toStdString());
    });
}

} // namespace console
