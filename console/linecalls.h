// The console's library calls, off the window's thread.
//
// Once installed, every call the console makes into a link library from the window's thread
// goes to one worker, one at a time in the order made, with the caller's own arguments and
// result; the caller waits in a nested event loop, so the windows keep painting and their
// timers keep running. Input aimed at the console's windows meanwhile (mouse buttons, keys,
// wheel, drops, close) is dropped, not queued: it would otherwise run once the call ended.
// Poller calls wait first for the hosted control's polls in hand.
//
// A call that lasts half a second shows a small progress window: the operation, the
// terminal, the file, the elapsed time and, when the library tells them, the bytes done. A
// script run shows its row in the same window, with a Stop button that ends the script
// after the row in progress.
//
// Code that runs inside the nested loop (a timer tick, a control's event) must not start a
// call of its own: it asks inFlight() first. A call started anyway waits its turn. A script
// whose rows answer at once gives the window the same kind of turn between rows.
#pragma once

#include "linklibs/binding.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QEventLoop;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace console {

class LineCalls;

// The small window of a call or script that takes time. Its controls carry names for
// tests: lblCallOperation, lblCallTerminal, lblCallFile, lblCallElapsed, lblCallDone,
// barCallDone, lblScriptRow, cmdStopScript.
class CallProgress : public QWidget {
public:
    explicit CallProgress(LineCalls &calls, QWidget *parent);
    void showCall(const linklibs::CallInfo &call, const QString &terminal);
    void showScript(const QString &name);
    void showScriptRow(int row, int rows);
    // Elapsed time and bytes, read again.
    void refresh(double callSeconds, double scriptSeconds);
    void clearCall();
    void placeOver(QWidget *host);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showRow(QWidget *field, bool shown);
    QFormLayout *form_;
    QLabel *lblCallOperation;
    QLabel *lblCallTerminal;
    QLabel *lblCallFile;
    QLabel *lblCallElapsed;
    QLabel *lblCallDone;
    QProgressBar *barCallDone;
    QLabel *lblScriptName;
    QLabel *lblScriptRow;
    QPushButton *cmdStopScript;
    bool scripted_ = false;
};

class LineCalls final : public QObject, public linklibs::CallRunner {
public:
    // `host`: the window the progress window belongs to; `terminal`: the terminal the
    // calls go to, as the operator set it.
    LineCalls(QWidget *host, std::function<QString()> terminal);
    ~LineCalls() override;
    LineCalls(const LineCalls &) = delete;
    LineCalls &operator=(const LineCalls &) = delete;

    // Calls made on this thread come here from now, until detach (then straight in again).
    void attach();
    void detach();
    // No progress window (a run without a window).
    void setWindowless(bool on) { windowless_ = on; }

    void run(const linklibs::CallInfo &call, const std::function<void()> &work) override;
    // A call is under way: a tick that would call the library skips.
    bool inFlight() const { return depth_ > 0 || breathing_; }

    // A script run: its name and row count, each row as it starts, and its end. Stop
    // (the button, or requestStop) is asked for by stopRequested between rows.
    void beginScript(const QString &name, int rows);
    void scriptRow(int row);
    void endScript();
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_ || (stopCheck_ && stopCheck_()); }
    // A further reason to stop (an interrupt of a run without a window).
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }

    // The progress window, once made (tests look at it); null before its first showing.
    CallProgress *progressWindow() const { return progress_; }
    // Seconds after which a call or script shows the progress window.
    static constexpr int kShowAfterMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Job {
        const std::function<void()> *work = nullptr;
        std::atomic<bool> done{false};
        bool looping = false; // the caller waits in its loop (under mutex_)
    };
    struct Waiting {
        Job *job;
        QEventLoop *loop;
    };

    void workerLoop();
    void wakeWaiting();
    bool finished(Job &job);
    bool doneSoon(Job &job);
    void dropInput(bool on);
    void busyBegins();
    void busyEnds();
    void showProgress();
    void refreshProgress();
    CallProgress &progress();

    QPointer<QWidget> host_;
    std::function<QString()> terminal_;
    bool attached_ = false;
    bool windowless_ = false;
    int depth_ = 0;
    std::vector<Waiting> waiting_;
    linklibs::CallInfo current_;
    QString scriptName_;
    int row_ = 0;
    QElapsedTimer callClock_;
    QElapsedTimer scriptClock_;
    bool scripting_ = false;
    int rows_ = 0;
    bool stop_ = false;
    std::function<bool()> stopCheck_;
    bool filtering_ = false;
    bool breathing_ = false; // a script's pause between rows for the window's events
    QElapsedTimer breathClock_;
    static constexpr int kBreathMs = 50;
    QTimer *showTimer_ = nullptr;
    QTimer *refreshTimer_ = nullptr;
    QPointer<CallProgress> progress_;
    linklibs::CallRunner *previous_ = nullptr;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable doneCv_;
    std::deque<Job *> todo_;
    std::atomic<int> queued_{0};
    bool quit_ = false;
    std::thread worker_; // last: it starts once everything it uses is there
};

} // namespace console
