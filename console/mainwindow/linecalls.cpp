#include "mainwindow/linecalls.h"

#include "mainwindow/progresswindow.h"

#include "session/lineworker.h"
#include "session/session.h"
#include "platform/uiservices.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <utility>

namespace console {

namespace {

constexpr int kRefreshMs = 100;

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- the calls --------------------------------------------------------------------------------

LineCalls::LineCalls(session::Session &session, QWidget *host, std::function<QString()> terminal)
    : session_(session), host_(host), terminal_(std::move(terminal)) {
    showTimer_ = new QTimer(this);
    showTimer_->setSingleShot(true);
    showTimer_->setInterval(kShowAfterMs);
    connect(showTimer_, &QTimer::timeout, this, &LineCalls::showProgress);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &LineCalls::refreshProgress);
    session_.setCallWait(this);
}

LineCalls::~LineCalls() {
    detach();
    if (session_.callWait() == this)
        session_.setCallWait(nullptr);
    delete modalWatch_;
    delete progress_.data();
}

void LineCalls::attach() { session_.attach(); }

void LineCalls::detach() { session_.detach(); }

namespace {
// Most calls are over in microseconds: those are waited for asleep, with no loop, and no
// input can come meanwhile.
constexpr auto kQuickCall = std::chrono::milliseconds(1);
} // namespace

void LineCalls::wait(const linklibs::CallInfo &call, session::LineWorker &worker,
                     const session::LineWorker::TicketPtr &ticket) {
    if (worker.waitFor(ticket, kQuickCall))
        return;
    looping_.fetch_add(1); // from now on the worker wakes the loops
    if (worker.done(ticket)) {
        looping_.fetch_sub(1);
        return;
    }
    // A call that comes inside another's wait shows until it ends, then the outer one again.
    const linklibs::CallInfo outer = std::exchange(current_, call);
    if (++depth_ == 1)
        busyBegins();
    if (progress_ && progress_->isVisible())
        progress_->showCall(call, terminal_ ? terminal_() : QString());
    QEventLoop loop;
    waiting_.push_back({ticket, &loop});
    while (!worker.done(ticket)) {
        // An application that is ending runs no loop any more: the call is waited out.
        if (loop.exec() < 0)
            worker.wait(ticket);
    }
    waiting_.pop_back();
    looping_.fetch_sub(1);
    current_ = outer;
    if (--depth_ == 0)
        busyEnds();
    else if (progress_ && progress_->isVisible())
        progress_->showCall(current_, terminal_ ? terminal_() : QString());
}

void LineCalls::wake() {
    if (looping_.load() > 0)
        QMetaObject::invokeMethod(this, &LineCalls::wakeWaiting, Qt::QueuedConnection);
}

void LineCalls::wakeWaiting() {
    for (const Waiting &w : waiting_)
        if (session_.worker().done(w.ticket))
            w.loop->quit();
}

void LineCalls::dropInput(bool on) {
    if (on == filtering_ || !qApp)
        return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    filtering_ = on;
}

void LineCalls::busyBegins() {
    callClock_.start();
    dropInput(true);
    if (!scripting_)
        showTimer_->start();
}

void LineCalls::busyEnds() {
    if (!breathing_)
        dropInput(false);
    if (scripting_) {
        if (progress_)
            progress_->clearCall();
        return;
    }
    showTimer_->stop();
    refreshTimer_->stop();
    if (progress_)
        hideProgress();
}

CallProgress &LineCalls::progress() {
    if (!progress_)
        progress_ = new CallProgress(*this, host_ ? host_->window() : nullptr);
    return *progress_;
}

void LineCalls::showProgress() {
    if (depth_ == 0 && !scripting_)
        return;
    CallProgress &window = progress();
    // Over the window the operator works in: a modal window would block one that is not its own.
    QWidget *over = QApplication::activeModalWidget();
    if (!over)
        over = host_ ? host_->window() : nullptr;
    if (window.parentWidget() != over)
        window.setParent(over, window.windowFlags());
    window.showScript(scripting_ ? scriptName_ : QString());
    if (scripting_)
        window.showScriptRow(row_, rows_);
    if (depth_ > 0)
        window.showCall(current_, terminal_ ? terminal_() : QString());
    refreshProgress();
    window.placeOver(over);
    window.show();
    refreshTimer_->start();
    // A question or message raised meanwhile comes above it with the focus: the progress
    // window steps aside while a modal window shows, and comes back once it has gone.
    if (!modalWatch_) {
        modalWatch_ = new ModalWatch(*this);
        qApp->installEventFilter(modalWatch_);
    }
}

void LineCalls::hideProgress() {
    delete modalWatch_;
    modalWatch_ = nullptr;
    if (progress_)
        progress_->hide();
}

bool LineCalls::ModalWatch::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    CallProgress *progress = calls_.progress_;
    if (!window || !window->isWindow() || !progress || window == progress)
        return false;
    const bool modal = window->isModal() || qobject_cast<QDialog *>(window); // the console runs its dialogs modally
    if (event->type() == QEvent::Show && modal && progress->isVisible()) {
        stepAsideFor_ = window;
        progress->hide();
    } else if (event->type() == QEvent::Hide && window == stepAsideFor_) {
        stepAsideFor_ = nullptr;
        if (calls_.depth_ > 0 || calls_.scripting_)
            progress->show();
    }
    return false;
}

void LineCalls::refreshProgress() {
    if (!progress_)
        return;
    const double call = depth_ > 0 ? static_cast<double>(callClock_.elapsed()) / 1000.0 : -1.0;
    const double script = scripting_ ? static_cast<double>(scriptClock_.elapsed()) / 1000.0 : 0.0;
    progress_->refresh(call, script);
}

void LineCalls::beginScript(const QString &name, int rows) {
    scripting_ = true;
    scriptName_ = name;
    rows_ = rows;
    row_ = 0;
    stop_ = false;
    scriptClock_.start();
    breathClock_.start();
    showTimer_->start();
}

void LineCalls::scriptRow(int row) {
    row_ = row;
    if (progress_ && progress_->isVisible())
        progress_->showScriptRow(row_, rows_);
    // Rows that answer at once never wait in a loop: between them the window gets its turn
    // now and then (painting, the progress window, Stop), input to it dropped as in a call.
    if (breathClock_.isValid() && breathClock_.elapsed() < kBreathMs)
        return;
    giveTurn();
}

void LineCalls::giveTurn() {
    if (depth_ > 0)
        return;
    breathClock_.start();
    breathing_ = true;
    dropInput(true);
    QCoreApplication::processEvents();
    dropInput(false);
    breathing_ = false;
}

void LineCalls::endScript() {
    scripting_ = false;
    if (depth_ > 0)
        return;
    showTimer_->stop();
    refreshTimer_->stop();
    if (progress_)
        hideProgress();
}

bool LineCalls::eventFilter(QObject *watched, QEvent *event) {
    if (!filtering_ || !isUserInput(event->type()))
        return false;
    if (auto *widget = qobject_cast<QWidget *>(watched)) {
        if ((progress_ && widget->window() == progress_) || (passInput_ && widget->window() == passInput_))
            return false;
    } else if (event->type() != QEvent::Shortcut) {
        return false; // a window hands it on to its widget, which is filtered then
    }
    // A window's close refused meanwhile is said, in the progress window (after the filter).
    if (event->type() == QEvent::Close && qobject_cast<QWidget *>(watched)->isWindow())
        QMetaObject::invokeMethod(this, &LineCalls::tellWhyNoClose, Qt::QueuedConnection);
    event->ignore(); // a close that nobody accepted does not close
    return true;
}

void LineCalls::tellWhyNoClose() {
    if (depth_ == 0 && !scripting_)
        return;
    if (!progress_ || !progress_->isVisible()) {
        showTimer_->stop();
        showProgress();
    }
    if (progress_)
        progress_->tellWhyNoClose();
}

} // namespace console
