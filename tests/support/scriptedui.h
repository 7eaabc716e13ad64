// UI services for tests: records every message, beep, modal window, file dialog and
// input box, and answers from queues. With an empty queue a message is answered with
// its first button, a modal window is closed unseen as Esc would close it (reject), a
// file dialog is cancelled and an input box too.
#pragma once

#include "platform/uiservices.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

struct RecordedMessage {
    QString text;
    QString title;
    platform::MessageIcon icon;
    platform::MessageButtons buttons;
    int defaultButton = 1;
};

struct RecordedModal {
    QString className;
    QString objectName;
    QString title;
};

class ScriptedUi : public platform::UiServices {
public:
    ScriptedUi() { platform::installUi(this); }
    // An answer queued and never asked for means the window or question the test meant to
    // work never came: the test fails here rather than pass on checks that saw nothing.
    ~ScriptedUi() override;

    // Answers, used in order.
    void answerMessage(platform::MessageAnswer answer) { messageAnswers.push_back(answer); }
    // Works the modal window (visible while the function runs); returns the run's result.
    void onModal(std::function<int(QDialog &)> work) { modalWork.push_back(std::move(work)); }
    void chooseFiles(QStringList files, int filterIndex = 1) { fileAnswers.push_back({std::move(files), filterIndex}); }
    void answerInput(std::optional<QString> text) { inputAnswers.push_back(std::move(text)); }

    std::vector<RecordedMessage> messages;
    // Called as each message is raised, before it is answered (a test looks at the windows then).
    std::function<void(const RecordedMessage &)> onMessage;
    int beeps = 0;
    std::vector<RecordedModal> modals;
    std::vector<platform::FileDialogRequest> fileRequests;
    std::vector<QString> inputPrompts;

    platform::MessageAnswer message(const QString &text, const QString &title, platform::MessageIcon icon,
                                    platform::MessageButtons buttons, QWidget *owner, int defaultButton) override;
    void beep() override { ++beeps; }
    int runModal(QDialog &dialog) override;
    platform::FileDialogResult chooseFiles(const platform::FileDialogRequest &request) override;
    std::optional<QString> inputText(const QString &prompt, const QString &title, const QString &initial,
                                     QWidget *owner) override;

    // What was queued and not yet used, e.g. "2 modal windows"; empty when all was used.
    QString unusedAnswers() const;
    // Drops every queued answer (for a test that queued more than it meant to use).
    void forgetAnswers();

private:
    std::deque<platform::MessageAnswer> messageAnswers;
    std::deque<std::function<int(QDialog &)>> modalWork;
    std::deque<platform::FileDialogResult> fileAnswers;
    std::deque<std::optional<QString>> inputAnswers;
};

} // namespace testsupport
