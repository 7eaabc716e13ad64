#include "pollctl/pollworker.h"

#include "linklibs/binding.h"

#include <QCoreApplication>
#include <memory>

namespace pollctl {

namespace {
// The environment is read once, at the first call; an unset variable leaves the thread on.
bool &ownThreadFlag() {
    static bool on = qgetenv("MOXTREL_POLL_THREAD") != "0";
    return on;
}

std::unique_ptr<PollWorker> &workerSlot() {
    static std::unique_ptr<PollWorker> worker;
    return worker;
}
} // namespace

PollWorker::PollWorker(QObject *parent) : QObject(parent) { thread_ = std::thread([this] { run(); }); }

PollWorker::~PollWorker() {
    {
        // stop_ changes under the mutex, so the worker cannot test it and then sleep through the
        // wake.
        std::lock_guard lock(mutex_);
        stop_ = true;
        todo_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PollWorker::setHandlers(Handler onResult, Idle onIdle) {
    onResult_ = std::move(onResult);
    onIdle_ = std::move(onIdle);
}

void PollWorker::submit(const std::vector<int> &addresses, size_t bufferLength) {
    {
        std::lock_guard lock(mutex_);
        bufferLength_ = bufferLength;
        todo_.insert(todo_.end(), addresses.begin(), addresses.end());
    }
    wake_.notify_one();
}

bool PollWorker::busy() {
    std::lock_guard lock(mutex_);
    return running_ || !todo_.empty() || !done_.empty();
}

void PollWorker::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
        if (stop_)
            return;
        const int address = todo_.front();
        todo_.pop_front();
        running_ = true;
        std::string buffer = linklibs::makeBuffer(bufferLength_, '-');
        lock.unlock();
        const int r = linklibs::Vel58c::instance().PollTerm(address, buffer.data());
        lock.lock();
        running_ = false;
        // One deliver empties done_, so a new one is posted just when a result lands in an empty
        // queue.
        const bool first = done_.empty();
        done_.push_back(PolledTerminal{address, r, std::move(buffer)});
        quiet_.notify_all();
        if (first)
            QMetaObject::invokeMethod(this, &PollWorker::deliver, Qt::QueuedConnection);
    }
}

void PollWorker::deliver() {
    while (true) {
        PolledTerminal r;
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            if (done_.empty())
                return;
            r = std::move(done_.front());
            done_.pop_front();
            idle = done_.empty() && todo_.empty() && !running_;
        }
        // Called without the mutex, because a handler may call submit or busy, which lock it
        // again.
        if (onResult_)
            onResult_(r);
        if (idle && onIdle_)
            onIdle_();
    }
}

void PollWorker::drain() {
    {
        std::unique_lock lock(mutex_);
        quiet_.wait(lock, [this] { return todo_.empty() && !running_; });
    }
    // A deliver posted earlier then finds done_ empty and returns.
    deliver();
}

PollWorker *pollWorker() {
    if (!ownThreadFlag())
        return nullptr;
    auto &slot = workerSlot();
    // The first caller's thread becomes the owner and so receives the results.
    if (!slot)
        slot = std::make_unique<PollWorker>(); // a host's calls on the line take turns with it at the line's lock
    return slot.get();
}

void setPollsOnOwnThread(bool on) {
    if (!on && workerSlot())
        workerSlot()->drain();
    ownThreadFlag() = on;
}

bool pollsOnOwnThread() { return ownThreadFlag(); }

void waitForPolls() {
    if (auto &slot = workerSlot())
        slot->drain();
}

} // namespace pollctl
