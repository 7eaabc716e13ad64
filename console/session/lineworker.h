// The line worker: one thread that runs the line's calls one at a time, in the order they
// were handed over, and the wait for one of them.
//
// Contract:
// - submit() may be called from any thread but the worker's own; a job never submits a job
//   and waits for it (it would wait for itself).
// - A job's `ended` callback runs on the worker right after the job, as its ticket becomes
//   done, under the worker's lock: no waiter sees the ticket done before it has returned, so
//   it may reach the waiter's objects. It may post to another thread (to wake a loop), never
//   block, submit or ask the worker anything.
// - wait() sleeps on a condition until the job has run; nothing spins. A caller that must
//   keep an event loop running meanwhile waits in its loop instead and asks done(); a job
//   submitted from inside that loop queues behind the one waited for, and may be waited
//   for inside it (its wait ends first, then the outer one's).
// - The destructor runs what is queued, then ends the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace session {

class LineWorker {
public:
    struct Ticket {
        bool done = false; // under the worker's mutex
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    LineWorker();
    ~LineWorker();
    LineWorker(const LineWorker &) = delete;
    LineWorker &operator=(const LineWorker &) = delete;

    TicketPtr submit(std::function<void()> job, std::function<void()> ended = {});
    void wait(const TicketPtr &ticket);
    // Waits at most `limit`; true when the job has run.
    bool waitFor(const TicketPtr &ticket, std::chrono::microseconds limit);
    bool done(const TicketPtr &ticket);
    // Nothing queued and nothing running.
    bool idle();
    bool onWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Entry {
        std::function<void()> job;
        std::function<void()> ended;
        TicketPtr ticket;
    };
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable doneCv_;
    std::deque<Entry> todo_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_; // last: it starts once everything it uses is there
};

} // namespace session
