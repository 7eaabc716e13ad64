// Test rigs in the window: F4 in the command box picks a rig, which runs on the window's
// session (so its calls are recorded as the window's are), its cases filling the rig window.
#include "mainwindow/linecalls.h"
#include "mainwindow/mainform.h"
#include "mainwindow/rigwindow.h"

#include "common/numbers.h"
#include "rig/engine.h"
#include "rig/report.h"
#include "rig/sessionline.h"
#include "session/session.h"
#include "ui_mainform.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace console {

namespace {

const QString kRigFilter = QStringLiteral("Lua rig (*.lua)|*.lua,All files (*.*)|*.*");

// What the engine says on its standard error, kept to show the operator.
class SaidText {
public:
    SaidText() : file_(open_memstream(&text_, &size_)) {}
    ~SaidText() {
        if (file_)
            std::fclose(file_);
        std::free(text_);
    }
    SaidText(const SaidText &) = delete;
    SaidText &operator=(const SaidText &) = delete;
    std::FILE *file() const { return file_; }
    QString text() {
        if (file_)
            std::fflush(file_);
        return text_ ? QString::fromUtf8(text_, static_cast<qsizetype>(size_)) : QString();
    }

private:
    char *text_ = nullptr;
    size_t size_ = 0;
    std::FILE *file_;
};

} // namespace

void MainForm::ExecRig() {
    const QString picked = pickPcPath(QStringLiteral("LRIG"), QStringLiteral("Load Rig"), kRigFilter);
    if (!picked.isEmpty())
        runRig(picked);
}

RigWindow *MainForm::rigWindow() const { return rigWindow_; }

int MainForm::runRig(const QString &path) {
    if (rigWindow_ && rigWindow_->running())
        return 1;
    if (!rigWindow_)
        rigWindow_ = new RigWindow(state_, this);
    RigWindow &window = *rigWindow_;
    window.begin(path);
    window.show();
    window.raise();
    window.activateWindow();

    SaidText said;
    if (!said.file())
        return 1;
    rig::RunOptions options;
    options.rigPath = QFile::encodeName(path).toStdString();
    options.err = said.file();
    // The rig uses the channel the window has open; it opens one itself only when asked.
    options.channel.known = false;
    options.channel.why = "the window has no channel open";
    const QString terminal = ui->txtSetTerm->text();
    options.channel.terminal = session_->channelOpen() ? session_->address()
                               : terminal.isEmpty()    ? -1
                                                       : common::readWholeNumber(terminal.toStdString());
    options.stopRequested = [&window] { return window.stopRequested(); };
    options.caseEnded = [this, &window](const rig::CaseResult &result, rig::Place place) {
        window.caseEnded(result, place);
        calls->giveTurn(); // cases that answer at once: the table paints, Stop can be pressed
    };
    // The terminal the window's calls go to, chosen again if the rig selected others.
    const bool selected = session_->channelOpen() && !terminal.isEmpty();
    const int before = session_->address();
    calls->letInputThrough(&window);
    rig::SessionLine line(*session_);
    const int code = rig::runRig(line, options);
    calls->letInputThrough(nullptr);
    if (selected && session_->channelOpen() && session_->address() != before)
        session_->setTerminal(before);
    if (rigWindow_)
        rigWindow_->finish(code, said.text());
    return code;
}

} // namespace console
