#include "app/headless.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "common/text.h"
#include "automation/scriptrunner.h"
#include "rules/boxrules.h"
#include "session/capture.h"
#include "state/channel.h"
#include "app/interrupt.h"
#include "state/pcfiles.h"
#include "rules/replyrender.h"
#include "session/sessionrecord.h"
#include "state/settings.h"
#include "app/settingschannel.h"
#include "rules/setuprules.h"
#include "linklibs/binding.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "session/scriptrun.h"
#include "session/session.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <csignal>

namespace console {

namespace {

void writeBytes(std::FILE *stream, const std::string &bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Our messages, with names in them: whatever could act on the operator's terminal shows
// as an escape.
void writeLine(std::FILE *stream, const QString &text) { writeBytes(stream, common::visibleName(text.toStdString())); }

// Bytes from a terminal (8-bit text): one line each, control characters escaped.
void writeTerminalLine(std::FILE *stream, const QString &text) {
    writeBytes(stream, common::visibleBytes(text.toLatin1().toStdString()));
}

// Nobody sees a window: messages are written to the error stream, modal windows are
// closed unseen, pickers and input boxes are cancelled.
class HeadlessUi final : public platform::UiServices {
public:
    explicit HeadlessUi(std::FILE *err) : err_(err), previous_(&platform::ui()) { platform::installUi(this); }
    ~HeadlessUi() override { platform::installUi(previous_); }
    HeadlessUi(const HeadlessUi &) = delete;
    HeadlessUi &operator=(const HeadlessUi &) = delete;

    platform::MessageAnswer message(const QString &text, const QString &title, platform::MessageIcon,
                                    platform::MessageButtons buttons, QWidget *, int defaultButton) override {
        writeLine(err_, QStringLiteral("moxtrel: ") + (title.isEmpty() ? QString() : title + QStringLiteral(": ")) +
                            text.trimmed());
        return platform::defaultAnswer(buttons, defaultButton); // what Enter would answer
    }
    void beep() override {}
    int runModal(QDialog &) override { return QDialog::Rejected; }
    platform::FileDialogResult chooseFiles(const platform::FileDialogRequest &) override { return {}; }
    std::optional<QString> inputText(const QString &, const QString &, const QString &, QWidget *) override {
        return std::nullopt;
    }

private:
    std::FILE *err_;
    platform::UiServices *previous_;
};

// The rows carried out with the session's calls; what the window would show goes to the streams.
class HeadlessHost final : public session::ScriptHost {
public:
    HeadlessHost(session::Session &line, const Channel &channel, std::FILE *out, std::FILE *err)
        : line_(line), monitor_(channel.monitor), address_(common::readWholeNumber(channel.address.toStdString())),
          out_(out), err_(err) {}

    automation::PcTime now() override {
        const QDateTime now = platform::pcClock();
        const QDate d = now.date();
        const QTime t = now.time();
        return {std::chrono::year{d.year()} / d.month() / d.day(), t.hour(), t.minute(), t.second()};
    }
    bool listFiles() override {
        const session::CallResult r = line_.listFiles(std::string());
        // No lines for a failed call: the list takes no count below one.
        files_ = fileListLines(std::string_view(r.buffer).substr(0, kListBufferLength), r.result);
        return labelSucceeds(QString::number(r.result));
    }
    QStringList listedFiles() override {
        QStringList names;
        for (const QString &line : files_)
            names << line.left(8);
        return names;
    }
    bool sendCommand(const QString &command) override {
        if (monitor_) {
            const int32_t result = line_.sendMsg(address_, libraryBytes(command)).result;
            sendLabel_ = QString::number(result);
            return result == 0; // any other result is no delivery
        }
        const session::CallResult r = line_.sendCommand(libraryBytes(command));
        sendLabel_ = QString::number(r.result);
        if (r.result == 0)
            writeTerminalLine(out_, fromLibraryText(RenderReplyLine(r.reply)));
        return labelSucceeds(sendLabel_);
    }
    int32_t viewFile(const QString &name) override {
        const session::CallResult r = line_.viewFile(libraryBytes(name), kViewLength);
        if (static_cast<int16_t>(r.result) < 0)
            return r.result;
        QList<QByteArray> lines = QByteArray::fromStdString(r.reply).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QByteArray &text : lines) {
            if (text.endsWith('\r'))
                text.chop(1);
            writeBytes(out_, common::visibleBytes(text.toStdString()));
        }
        return r.result;
    }
    bool deleteFile(const QString &name) override {
        if (name.isEmpty())
            return false; // no call made
        const int32_t result = line_.deleteFile(libraryBytes(name)).result;
        if (result >= 0)
            files_.removeIf([&](const QString &line) { return line.left(8).trimmed() == name; });
        return labelSucceeds(QString::number(result));
    }
    bool lastSendSucceeded() override { return labelSucceeds(sendLabel_); }
    void scriptStarts(const QString &, int) override {}
    void rowStarts(int) override {}
    void scriptEnds() override {}
    bool stopRequested() override { return InterruptStopsRun::happened(); }
    void tell(Word, const QString &message) override { writeLine(err_, message); }

private:
    static bool labelSucceeds(const QString &text) { return automation::labelSucceeds(libraryBytes(text)); }
    static constexpr int32_t kViewLength = 2048;

    session::Session &line_;
    bool monitor_;
    int32_t address_;
    std::FILE *out_;
    std::FILE *err_;
    QStringList files_; // the file list as the last ListFiles left it
    QString sendLabel_; // the last send's result, as the window's label would say it
};

} // namespace

int runScriptHeadless(const QString &scriptPath, std::FILE *out, std::FILE *err, const QString &logPath) {
    return runScriptHeadless(QFile::encodeName(scriptPath), out, err, QFile::encodeName(logPath));
}

int runScriptHeadless(const QByteArray &scriptName, std::FILE *out, std::FILE *err, const QByteArray &logName) {
    const std::string name = scriptName.toStdString();
    const QString shown = QString::fromStdString(common::visibleName(name));
    // Opened once, before anything else: a pipe's bytes are not lost to a first look.
    common::Input script = common::openInput(name, true);
    if (const std::string refused = session::scriptRefusal(script); !refused.empty()) {
        writeLine(err, QStringLiteral("moxtrel: cannot read the script %1: %2").arg(shown, QString::fromStdString(refused)));
        return 1;
    }
    SettingsUntouched untouched; // a script run leaves the operator's settings as they were
    HeadlessUi ui(err);
    const InterruptStopsRun interrupt;

    session::Session line;
    line.attach(); // the few straight calls (the time-outs) take the same worker
    CaptureFile log;
    StampClock clock;
    SessionRecord record(line, log, clock);
    record.onFailureLine([out](const QString &text) { writeTerminalLine(out, text); });
    record.onCaptureStopped([err](const QString &path, const QString &reason) {
        writeLine(err, QStringLiteral("moxtrel: Capture to File: The capture to %1 stopped: %2").arg(path, reason));
    });
    if (logName == "-") {
        log.useStream(fileno(err), "standard error");
    } else if (!logName.isEmpty() && !log.open(logName.toStdString())) {
        writeLine(err, QStringLiteral("moxtrel: cannot write the log %1: %2")
                           .arg(QString::fromStdString(common::visibleName(logName.toStdString())),
                                QString::fromLocal8Bit(log.error().c_str())));
        return 1;
    }

    line.enableMeter(-1);
    auto &dorvc = linklibs::Dorvc::instance();
    if (!dorvc.available()) {
        if (!dorvc.library().loadFailure().empty())
            writeLine(err, QStringLiteral("moxtrel: DORVC.DLL cannot be loaded: ") +
                               QString::fromLocal8Bit(dorvc.library().loadFailure().c_str()));
        writeLine(err, QStringLiteral("moxtrel: Critical Error: ") +
                           (QStringLiteral("  DORVC.DLL not found !  \n\n") +
                            QString::fromLocal8Bit(dorvc.library().unavailableReason().c_str()))
                               .trimmed());
        return 1;
    }
    applyStoredTimeOuts(line); // nothing to save back
    line.getDorvcVersion();
    line.getVel58cVersion();
    common::ComDeviceChoices devices; // the run's mapping of the stored device
    const Channel channel = readChannel(devices);
    // Before a terminal is chosen, the records name the direct terminal in mode 3, else the address's.
    line.setAddress(channel.settings.nDevice == 3 ? 0 : channel.terminal());
    openChannel(line, channel);

    HeadlessHost host(line, channel, out, err);
    const session::ScriptOutcome run = session::runScript(line, std::move(script), shown, host);
    line.exitComm();
    line.resetV58();
    if (!run.unreadable.isEmpty())
        return 1;
    return run.failedRow == 0 && run.stoppedRow == 0 ? 0 : 2;
}

} // namespace console
