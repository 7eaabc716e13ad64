// The console's library calls, off the window's thread.
//
// Once attached, every call the console makes into a link library from the window's thread
// goes to the session's line worker, one at a time in the order made, with the caller's own
// arguments and result; the caller waits in a nested event loop, so the windows keep
// painting and their timers keep running. Input aimed at the console's windows meanwhile
// (mouse buttons, keys, wheel, drops, close) is dropped, not queued: it would otherwise run
// once the call ended. A call that ends within a millisecond is waited for asleep, with no
// loop. A timer's calls do not come here: the session runs them in the background.
//
// A call that lasts half a second shows a small progress window: the operation, the
// terminal, the file, the elapsed time and, when the library tells them, the bytes done. A
// script run shows its row in the same window, with a Stop button that ends the script
// after the row in progress.
//
// A script whose rows answer at once gives the window the same kind of turn between rows.
#pragma once

#include "mainwindow/progresswindow.h"
#include "linklibs/binding.h"
#include "session/callwait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <vector>

class QEventLoop;
class QTimer;

namespace session {
class Session;
}

namespace console {



// The main window's way of waiting for an operator's call on the line worker of the session:
// the windows keep painting, input aimed at them is dropped, progress shows after half a second.
//
// Re-entrancy: code that runs inside the wait (a timer tick, a control's event) may make a
// call of its own; it queues behind the one in flight and is waited for inside this wait,
// which ends first. A timer that should rather skip asks inFlight().
class LineCalls final : public QObject, public session::CallWait {
public:
    // `host`: the window the progress window belongs to; `terminal`: the terminal the
    // calls go to, as the operator set it.
    LineCalls(session::Session &session, QWidget *host, std::function<QString()> terminal);
    ~LineCalls() override;
    LineCalls(const LineCalls &) = delete;
    LineCalls &operator=(const LineCalls &) = delete;

    // Calls made on this thread go to the session's worker and are waited for here, until
    // detach (then straight in again).
    void attach();
    void detach();
    session::Session &session() { return session_; }

    void wait(const linklibs::CallInfo &call, session::LineWorker &worker,
              const session::LineWorker::TicketPtr &ticket) override;
    void wake() override;
    // A call is under way: a tick that would call the library skips.
    bool inFlight() const { return depth_ > 0 || breathing_; }

    // A script run: its name and row count, each row as it starts, and its end. Stop
    // (the button, or requestStop) is asked for by stopRequested between rows.
    void beginScript(const QString &name, int rows);
    void scriptRow(int row);
    void endScript();
    void requestStop() { stop_ = true; }
    // Work that makes calls of its own (a rig): the window's turn between its steps, as
    // between a script's rows, and a window of its own whose input is let through meanwhile
    // (its Stop).
    void giveTurn();
    void letInputThrough(QWidget *window) { passInput_ = window; }
    bool stopRequested() const { return stop_; }

    // The progress window, once made (tests look at it); null before its first showing.
    CallProgress *progressWindow() const { return progress_; }
    // Milliseconds after which a call or script shows the progress window.
    static constexpr int kShowAfterMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Waiting {
        session::LineWorker::TicketPtr ticket;
        QEventLoop *loop;
    };

    void wakeWaiting();
    void dropInput(bool on);
    void busyBegins();
    void busyEnds();
    void showProgress();
    void hideProgress();
    void refreshProgress();
    void tellWhyNoClose();
    CallProgress &progress();

    session::Session &session_;
    QPointer<QWidget> host_;
    std::function<QString()> terminal_;
    int depth_ = 0;
    std::vector<Waiting> waiting_;
    std::atomic<int> looping_{0}; // callers waiting in a loop: the worker wakes them
    linklibs::CallInfo current_;
    QString scriptName_;
    int row_ = 0;
    QElapsedTimer callClock_;
    QElapsedTimer scriptClock_;
    bool scripting_ = false;
    int rows_ = 0;
    bool stop_ = false;
    bool filtering_ = false;
    bool breathing_ = false; // a script's pause between rows for the window's events
    QElapsedTimer breathClock_;
    static constexpr int kBreathMs = 50;
    QTimer *showTimer_ = nullptr;
    QTimer *refreshTimer_ = nullptr;
    QPointer<CallProgress> progress_;
    QPointer<QWidget> passInput_;
    // While the progress window shows: a modal window that opens puts it aside until it closes.
    class ModalWatch final : public QObject {
    public:
        explicit ModalWatch(LineCalls &calls) : calls_(calls) {}
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        LineCalls &calls_;
        QPointer<QWidget> stepAsideFor_;
    };
    ModalWatch *modalWatch_ = nullptr;
};

} // namespace console
