// A mutex, its lock and a condition variable that Clang's thread-safety analysis can
// follow (base/thread_annotations.h); the standard ones carry no annotations.
//
//     mutable Mutex mutex_;
//     CondVar changed_;                      // waited on with mutex_ held
//     bool ready_ GUARDED_BY(mutex_) = false;
//
//     void WaitUntilReady() EXCLUDES(mutex_) {
//         MutexLock lock(mutex_);
//         while (!ready_) {
//             changed_.Wait(mutex_);         // let go while blocked, held again here
//         }
//     }
//
// A wait loops on its condition in the caller, where the analysis sees the lock: a
// predicate handed to the wait would be checked as a function of its own, with no lock.
#pragma once

#include "base/thread_annotations.h"

#include <condition_variable>
#include <mutex>

namespace corvane {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a mutex for its scope. Unlock and Lock let it go for a stretch within the scope,
// such as a slow call that others wait on; the end of the scope lets go only if held.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() {
        if (held_) {
            mutex_.Unlock();
        }
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() {
        mutex_.Unlock();
        held_ = false;
    }
    void Lock() ACQUIRE() {
        mutex_.Lock();
        held_ = true;
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

class CondVar {
public:
    // Lets go of `mutex` while blocked, and holds it again on return; may return with
    // nothing changed, so the caller looks at its condition again.
    void Wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock lock(mutex.mutex_, std::adopt_lock);
        condition_.wait(lock);
        lock.release(); // still held, by the caller
    }
    void NotifyAll() { condition_.notify_all(); }

private:
    std::condition_variable condition_;
};

} // namespace corvane
