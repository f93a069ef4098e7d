// Flushes of several files made at once. Where each file needs a flush of its own (a file
// system whose one flush does not cover the others' writes), a device that is handed
// flushes together serves them as one, where flushes made one after the other each wait
// for the last: the flushes of a group are in flight together.
#pragma once

#include "base/mutex.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace corvane {

// At most this many flushes of one group at once: a group holds up to MaxGroupFiles new
// files, and an original beside each on some file systems.
constexpr std::size_t MaxFlushesInFlight = 32;

// The threads a run's flushes are made on, shared by its workers. They are started with
// the first flushes that need them and kept for the rest of the run, so that a group
// of small files does not pay for threads of its own.
//
//     FlushCrew crew;                                  // one for the run
//     crew.FlushInFlight(count, [&](std::size_t i) { ...flush file i... });
class FlushCrew {
public:
    // For up to `callers` threads that ask at once: each may have as many flushes in
    // flight as one alone, so the crew grows to `callers` * (MaxFlushesInFlight - 1).
    explicit FlushCrew(std::size_t callers = 1)
        : most_(std::max<std::size_t>(callers, 1) * (MaxFlushesInFlight - 1)) {}
    FlushCrew(const FlushCrew&) = delete;
    FlushCrew& operator=(const FlushCrew&) = delete;
    ~FlushCrew() EXCLUDES(mutex_);

    // Calls `flush(i)` for every i below `count`, on the calling thread and the crew's,
    // up to MaxFlushesInFlight at once for each caller; returns once every call has
    // returned.
    // The calls must be independent of each other: each reads its own file, and writes
    // only its own result. Several threads may call at once: the crew serves each in turn
    // as it comes free, and each caller works on its own calls meanwhile.
    void FlushInFlight(std::size_t count, const std::function<void(std::size_t)>& flush)
        EXCLUDES(mutex_);

private:
    // One caller's calls; on its caller's stack until all have returned.
    struct Calls {
        const std::function<void(std::size_t)>* flush;
        std::size_t count;
        std::size_t next = 0;  // the next to be taken
        std::size_t ended = 0; // of those taken, returned
    };

    // Takes the next call of the first caller with calls left, or nothing.
    Calls* TakeCall(std::size_t& index) REQUIRES(mutex_);
    void Serve() EXCLUDES(mutex_);

    const std::size_t most_; // threads of the crew, at most

    mutable Mutex mutex_;
    CondVar work_;  // wakes the crew: calls queued, or the crew told to stop
    CondVar ended_; // wakes the callers: one of their calls returned
    std::vector<Calls*> queued_ GUARDED_BY(mutex_); // callers with calls not yet taken
    std::size_t untaken_ GUARDED_BY(mutex_) = 0;    // their calls not yet taken
    std::size_t free_ GUARDED_BY(mutex_) = 0;       // of the crew, those in no call
    bool stopping_ GUARDED_BY(mutex_) = false;
    // Started only by callers, under the mutex; joined by the destructor once stopped.
    std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

} // namespace corvane
