#include "session/lineworker.h"

#include <cassert>

namespace session {

LineWorker::LineWorker() : thread_([this] { loop(); }) {}

LineWorker::~LineWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

LineWorker::TicketPtr LineWorker::submit(std::function<void()> job, std::function<void()> ended) {
    assert(!onWorker());
    auto ticket = std::make_shared<Ticket>();
    {
        std::lock_guard lock(mutex_);
        todo_.push_back({std::move(job), std::move(ended), ticket});
    }
    wake_.notify_one();
    return ticket;
}

void LineWorker::wait(const TicketPtr &ticket) {
    std::unique_lock lock(mutex_);
    doneCv_.wait(lock, [&] { return ticket->done; });
}

bool LineWorker::waitFor(const TicketPtr &ticket, std::chrono::microseconds limit) {
    std::unique_lock lock(mutex_);
    return doneCv_.wait_for(lock, limit, [&] { return ticket->done; });
}

bool LineWorker::done(const TicketPtr &ticket) {
    std::lock_guard lock(mutex_);
    return ticket->done;
}

bool LineWorker::idle() {
    std::lock_guard lock(mutex_);
    return todo_.empty() && !running_;
}

void LineWorker::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return quit_ || !todo_.empty(); });
        if (todo_.empty())
            return; // quit, with nothing left to run
        Entry entry = std::move(todo_.front());
        todo_.pop_front();
        running_ = true;
        lock.unlock();
        entry.job();
        lock.lock();
        running_ = false;
        entry.ticket->done = true;
        // Still under the lock: no waiter sees the job done (and goes on to end what `ended`
        // reaches) before `ended` has returned.
        if (entry.ended)
            entry.ended();
        doneCv_.notify_all();
    }
}

} // namespace session
