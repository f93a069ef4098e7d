#include "transform/flushes_in_flight.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace corvane {

FlushCrew::~FlushCrew() {
    std::vector<std::thread> threads;
    {
        const MutexLock lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
    }
    work_.NotifyAll();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

FlushCrew::Calls* FlushCrew::TakeCall(std::size_t& index) {
    if (queued_.empty()) {
        return nullptr;
    }
    Calls* calls = queued_.front();
    index = calls->next++;
    --untaken_;
    if (calls->next == calls->count) {
        queued_.erase(queued_.begin());
    }
    return calls;
}

void FlushCrew::Serve() {
    MutexLock lock(mutex_);
    for (;;) {
        std::size_t index = 0;
        Calls* calls = TakeCall(index);
        if (calls == nullptr) {
            if (stopping_) {
                return;
            }
            work_.Wait(mutex_);
            continue;
        }
        --free_;
        lock.Unlock();
        (*calls->flush)(index);
        lock.Lock();
        ++free_;
        // The caller may return as soon as this is counted: `calls` is not touched after.
        ++calls->ended;
        ended_.NotifyAll();
    }
}

void FlushCrew::FlushInFlight(std::size_t count, const std::function<void(std::size_t)>& flush) {
    if (count <= 1) {
        if (count == 1) {
            flush(0);
        }
        return;
    }
    // Threads rather than an asynchronous ring: a flush blocks in the kernel either way,
    // and threads are there wherever the program runs, sandboxes that refuse io_uring
    // included.
    Calls calls{.flush = &flush, .count = count};
    MutexLock lock(mutex_);
    queued_.push_back(&calls);
    untaken_ += count;
    // A thread for each call not yet taken, less the one this caller takes, and as many
    // as MaxFlushesInFlight - 1 for each caller whose calls are waiting: those the crew is
    // in now take more once they return, and those free take these first.
    const std::size_t busy = threads_.size() - free_;
    const std::size_t wanted =
        std::min({most_, busy + untaken_ - 1, queued_.size() * (MaxFlushesInFlight - 1)});
    while (threads_.size() < wanted) {
        // Where no more threads can be had (a low limit of processes), the flushes go on
        // the threads there are: in flight fewer at once, but made all the same.
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            break;
        }
        ++free_;
    }
    work_.NotifyAll();
    // This caller takes its own calls too, until none is left to take; the crew may still
    // be in the last of them.
    while (calls.next < calls.count) {
        const std::size_t index = calls.next++;
        --untaken_;
        if (calls.next == calls.count) {
            queued_.erase(std::find(queued_.begin(), queued_.end(), &calls));
        }
        lock.Unlock();
        flush(index);
        lock.Lock();
        ++calls.ended;
    }
    while (calls.ended < calls.count) {
        ended_.Wait(mutex_);
    }
}

} // namespace corvane
