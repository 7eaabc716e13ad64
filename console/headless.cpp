#include "console/headless.h"

#include "console/linecalls.h"
#include "console/mainform.h"
#include "platform/uiservices.h"

#include <QDialog>
#include <QFile>
#include <csignal>

namespace console {

namespace {

void writeLine(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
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

int runScriptHeadless(const QString &scriptPath, std::FILE *out, std::FILE *err) {
    if (QFile script(scriptPath); !script.open(QIODevice::ReadOnly)) {
        writeLine(err, QStringLiteral("moxtrel: cannot read the script %1: %2").arg(scriptPath, script.errorString()));
        return 1;
    }
    HeadlessUi ui(err);
    const InterruptStopsScript interrupt;
    MainForm form;
    form.setHeadless(true);
    form.lineCalls().setStopCheck(&InterruptStopsScript::happened);
    ScriptSinks sinks;
    sinks.logLine = [out](const QString &line) { writeLine(out, line); };
    sinks.view = [out](const QString &, const QByteArray &text) {
        QString shown = QString::fromLatin1(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (shown.endsWith('\n'))
            shown.chop(1);
        writeLine(out, shown);
    };
    sinks.failure = [err](const QString &message) { writeLine(err, message); };
    form.setScriptSinks(std::move(sinks));
    if (!form.startUp({QStringLiteral("moxtrel"), QStringLiteral("/DEFCOM")}))
        return 1;
    const ScriptRun run = form.runScript(scriptPath);
    if (!run.unreadable.isEmpty())
        return 1;
    return run.failedRow == 0 && run.stoppedRow == 0 ? 0 : 2;
}

} // namespace console
