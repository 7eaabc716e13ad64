/*
 * Stands in for the person at the dialogs: the calls that need an answer record the request first,
 * then take the front of their own queue or fall back to a default. The records therefore also
 * show requests that met an empty queue. Construction installs the object as the UI services;
 * destruction withdraws it and turns whatever is still queued into a test failure.
 */
#include "scriptedui.h"

#include <gtest/gtest.h>

namespace testsupport {

using platform::MessageAnswer;
using platform::MessageButtons;

namespace {
MessageAnswer firstButton(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
    case MessageButtons::YesNoCancel:
    case MessageButtons::YesNo:
        return MessageAnswer::Yes;
    case MessageButtons::RetryCancel:
        return MessageAnswer::Retry;
    case MessageButtons::CancelTryContinue:
        return MessageAnswer::Cancel;
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
        break;
    }
    return MessageAnswer::Ok;
}
} // namespace

ScriptedUi::~ScriptedUi() {
    platform::installUi(nullptr);
    const QString unused = unusedAnswers();
    if (!unused.isEmpty())
        ADD_FAILURE() << "answers queued and never used: " << unused.toStdString();
}

QString ScriptedUi::unusedAnswers() const {
    QStringList parts;
    const auto count = [&parts](std::size_t n, const char *what) {
        if (n)
            parts << QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(what));
    };
    // Two windows and one file dialog left give "2 modal windows, 1 file dialogs"; a zero count
    // adds no part, so empty text means every queue is empty.
    count(messageAnswers.size(), "message answers");
    count(modalWork.size(), "modal windows");
    count(fileAnswers.size(), "file dialogs");
    count(inputAnswers.size(), "input boxes");
    return parts.join(QStringLiteral(", "));
}

void ScriptedUi::forgetAnswers() {
    messageAnswers.clear();
    modalWork.clear();
    fileAnswers.clear();
    inputAnswers.clear();
}

MessageAnswer ScriptedUi::message(const QString &text, const QString &title, platform::MessageIcon icon,
                                  MessageButtons buttons, QWidget *, int defaultButton) {
    messages.push_back({text, title, icon, buttons, defaultButton});
    // Runs before the queue is looked at, so the hook can still queue the answer to this very
    // message.
    if (onMessage)
        onMessage(messages.back());
    if (messageAnswers.empty())
        return firstButton(buttons);
    MessageAnswer a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
}

int ScriptedUi::runModal(QDialog &dialog) {
    modals.push_back({QString::fromLatin1(dialog.metaObject()->className()), dialog.objectName(), dialog.windowTitle()});
    if (modalWork.empty()) {
        dialog.reject();
        return dialog.result();
    }
    // Taken off the queue before it runs, so a modal window opened from inside the work gets the
    // next entry, not this one again.
    auto work = std::move(modalWork.front());
    modalWork.pop_front();
    dialog.show();
    int result = work(dialog);
    dialog.hide();
    // The caller gets the work's own return value, not dialog.result(): work that accepts the
    // dialog must also return the matching code.
    return result;
}

platform::FileDialogResult ScriptedUi::chooseFiles(const platform::FileDialogRequest &request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty())
        return {};
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

std::optional<QString> ScriptedUi::inputText(const QString &prompt, const QString &, const QString &, QWidget *) {
    inputPrompts.push_back(prompt);
    if (inputAnswers.empty())
        return std::nullopt;
    auto a = inputAnswers.front();
    inputAnswers.pop_front();
    return a;
}

} // namespace testsupport
