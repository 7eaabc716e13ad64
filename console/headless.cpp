#include "console/headless.h"

#include "common/text.h"
#include "console/automation/scriptrunner.h"
#include "console/linecalls.h"
#include "console/mainform.h"
#include "console/settings.h"
#include "platform/uiservices.h"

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
    // previous_ is read before the body installs this object, so the destructor can put the
    // earlier services back.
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

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// Ctrl+C ends the script after the row in progress; a second one ends the program at once,
// as the handler is reset by the first.
class InterruptStopsScript {
public:
    InterruptStopsScript() {
        interrupted = 0;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptStopsScript() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptStopsScript(const InterruptStopsScript &) = delete;
    InterruptStopsScript &operator=(const InterruptStopsScript &) = delete;
    static bool happened() { return interrupted != 0; }

private:
    struct sigaction previous_ {};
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
    std::string refused = script.error;
    if (script && script.kind == common::InputKind::Regular && script.size > automation::kMaxScriptSize)
        refused = "is larger than " + std::to_string(automation::kMaxScriptSize) + " bytes";
    if (!refused.empty()) {
        writeLine(err, QStringLiteral("moxtrel: cannot read the script %1: %2").arg(shown, QString::fromStdString(refused)));
        return 1;
    }
    SettingsUntouched untouched; // a script run leaves the operator's settings file as it was
    HeadlessUi ui(err);
    const InterruptStopsScript interrupt;
    MainForm form;
    form.setHeadless(true);
    form.lineCalls().setStopCheck(&InterruptStopsScript::happened);
    ScriptSinks sinks;
    sinks.logLine = [out](const QString &line) { writeTerminalLine(out, line); };
    sinks.view = [out](const QString &, const QByteArray &text) {
        QList<QByteArray> lines = text.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QByteArray &line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            writeBytes(out, common::visibleBytes(line.toStdString()));
        }
    };
    sinks.failure = [err](const QString &message) { writeLine(err, message); };
    form.setScriptSinks(std::move(sinks));
    if (logName == "-") {
        form.captureFile().useStream(fileno(err), "standard error");
    } else if (!logName.isEmpty() && !form.captureFile().open(logName.toStdString())) {
        writeLine(err, QStringLiteral("moxtrel: cannot write the log %1: %2")
                           .arg(QString::fromStdString(common::visibleName(logName.toStdString())),
                                QString::fromLocal8Bit(form.captureFile().error().c_str())));
        return 1;
    }
    if (!form.startUp({QStringLiteral("moxtrel"), QStringLiteral("/DEFCOM")}))
        return 1;
    const ScriptRun run = form.runScript(std::move(script), shown);
    if (!run.unreadable.isEmpty())
        return 1;
    return run.failedRow == 0 && run.stoppedRow == 0 ? 0 : 2;
}

} // namespace console
