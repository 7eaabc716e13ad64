// The reply log's menu, its time stamps and the session capture.
#include "console/mainform.h"
#include "console/replylog.h"
#include "console/settings.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "linklibs/binding.h"
#include "platform/uiservices.h"
#include "ui_mainform.h"

#include <QAction>
#include <QFile>
#include <chrono>
#include <cstdio>

namespace console {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string bytesOf(const QString &text) {
    const QByteArray bytes = toLibraryText(text);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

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
    if (!headless)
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
    if (!headless)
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
    if (!remember || headless)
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

void MainForm::captureEvent(int address, CaptureKind kind, std::string_view text) {
    if (!capture_.isOpen())
        return;
    if (capture_.write(captureLine(stamps_.now(), address, kind, text)))
        return;
    // A full disk or a vanished drive: the operator learns that the record has a gap.
    const QString path = QFile::decodeName(capture_.path().c_str());
    ui->lstReply->showCapture(QString());
    if (!headless)
        WriteSetting(setting::Capture, 0);
    platform::ui().message(QStringLiteral("The capture to %1 stopped: %2")
                               .arg(path, QString::fromLocal8Bit(capture_.error().c_str())),
                           QStringLiteral("Capture to File"), platform::MessageIcon::Exclamation,
                           platform::MessageButtons::Ok, this);
}

int MainForm::captureAddress() const {
    if (selectedAddress_ >= 0)
        return selectedAddress_;
    if (state_.channel.nDevice == 3)
        return 0;
    const QString text = ui->txtSetTerm->text();
    return text.isEmpty() ? -1 : common::readWholeNumber(toLibraryText(text).toStdString());
}

bool MainForm::noteCallResult(const char *call, const QString &argument, int32_t result) {
    if (result >= 0) {
        ui->lblGetError->clear();
        ui->lblGetErrorMsg->clear();
        return true;
    }
    if (timerCall_)
        return false; // the automatic poll asks every 100 ms; "nothing waiting" is no news
    std::string buffer = state_.ReplyBuffer.empty() ? linklibs::makeBuffer(130, '-') : state_.ReplyBuffer;
    const int32_t number = linklibs::Dorvc::instance().GetError(buffer.data());
    const QString reason = number >= 0 ? fromLibraryText(linklibs::bufferText(buffer))
                                       : QStringLiteral("GetError %1").arg(number);
    ui->lblGetError->setText(QString::number(number));
    ui->lblGetErrorMsg->setText(number >= 0 ? reason : QString());
    const QString name = QString::fromLatin1(call);
    // Logged as it stands: the renderer would take a failed MEM command for a dump.
    appendToLog(QStringLiteral("%1(%2) %3: %4").arg(name, argument, QString::number(result), reason));
    captureEvent(captureAddress(), CaptureKind::Failed,
                 bytesOf(QStringLiteral("%1 %2 %3").arg(name, QString::number(result), reason)));
    return false;
}

MainForm::Activity::Activity(MainForm &form, const char *what, QString name, int64_t bytes)
    : form_(form), what_(what), name_(std::move(name)), bytes_(bytes),
      startedAt_(steadySeconds()) {
    form_.captureEvent(form_.captureAddress(), CaptureKind::Activity, describe("start"));
}

// "SendFile start /home/op/a.txt -> A.TXT 20 bytes"
std::string MainForm::Activity::describe(const char *edge) const {
    std::string text(what_);
    text += ' ';
    text += edge;
    text += ' ';
    text += QFile::encodeName(name_).toStdString();
    if (bytes_ >= 0) {
        text += ' ';
        text += std::to_string(bytes_);
        text += " bytes";
    }
    return text;
}

MainForm::Activity::~Activity() {
    if (!finished_) {
        finished_ = true;
        form_.captureEvent(form_.captureAddress(), CaptureKind::Activity, describe("end") + " stopped");
    }
}

void MainForm::Activity::finish(int64_t result, int64_t bytes) {
    if (bytes >= 0)
        bytes_ = bytes;
    finishWith("result " + std::to_string(result));
}

void MainForm::Activity::finishWith(const std::string &outcome) {
    if (finished_)
        return;
    finished_ = true;
    std::string text = describe("end");
    char took[48];
    std::snprintf(took, sizeof took, " in %.3f s", steadySeconds() - startedAt_);
    text += ' ';
    text += outcome;
    text += took;
    form_.captureEvent(form_.captureAddress(), CaptureKind::Activity, text);
}

} // namespace console
