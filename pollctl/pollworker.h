// The poller library's calls of the polling cycle, made on a thread of their own.
//
// A line that takes time would otherwise hold the host's window for every poll. Polls run
// one at a time in the order submitted; each result comes back to the thread that owns the
// worker, in that order, through the handler. One worker per process, as there is one line.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pollctl {

struct PolledTerminal {
    int address = 0;
    int result = 0;
    std::string buffer; // the poll buffer as the library left it
};

class PollWorker : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const PolledTerminal &)>;
    using Idle = std::function<void()>;

    explicit PollWorker(QObject *parent = nullptr);
    ~PollWorker() override;

    // Where results go (on the owner's thread) and what runs once all are delivered.
    void setHandlers(Handler onResult, Idle onIdle);
    // Queues polls of these addresses, each with a buffer of `bufferLength` "-".
    void submit(const std::vector<int> &addresses, size_t bufferLength);
    // Polls queued, running, or with results not yet handed over.
    bool busy();
    // Waits for the polls in hand and hands their results over now, on this thread.
    void drain();

private:
    void run();
    void deliver();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable quiet_;
    std::deque<int> todo_;
    std::deque<PolledTerminal> done_;
    size_t bufferLength_ = 121;
    bool running_ = false; // a poll is in the library now
    bool stop_ = false;
    Handler onResult_;
    Idle onIdle_;
    std::thread thread_; // last: it starts once everything it uses is there
};

// The process's worker while polls run off the user-interface thread, else null.
PollWorker *pollWorker();
// Hosts and tests that want every poll on the calling thread switch it off (also
// MOXTREL_POLL_THREAD=0 in the environment).
void setPollsOnOwnThread(bool on);
bool pollsOnOwnThread();
// Before another poller call from the user-interface thread: the polls in hand finish first.
void waitForPolls();

} // namespace pollctl
