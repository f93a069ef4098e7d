#include "files/file_fault_seam.h"

#include "base/mutex.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvane {

namespace {

struct ArmedFault {
    FileFault fault;
    int seen = 0;
};

// What a test armed, shared by every thread that makes file calls.
struct SeamState {
    Mutex mutex;
    std::vector<ArmedFault> armed GUARDED_BY(mutex);
    // Replaced whole, never changed in place: a call that runs the old observer keeps it
    // alive while a test resets the seam.
    std::shared_ptr<const FileCallObserver> observer GUARDED_BY(mutex);
    // Whether anything is armed or observed: the one check the program pays for, read
    // without the lock, and changed under it with the two above.
    std::atomic<bool> active{false};
};

SeamState& State() {
    static SeamState state;
    return state;
}

void UpdateActive(SeamState& state) REQUIRES(state.mutex) {
    state.active.store(!state.armed.empty() || state.observer != nullptr,
                       std::memory_order_release);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

void ArmFileFault(const FileFault& fault) {
    SeamState& state = State();
    const MutexLock lock(state.mutex);
    state.armed.push_back({fault, 0});
    UpdateActive(state);
}

void SetFileCallObserver(FileCallObserver observer) {
    SeamState& state = State();
    auto shared =
        observer ? std::make_shared<const FileCallObserver>(std::move(observer)) : nullptr;
    const MutexLock lock(state.mutex);
    state.observer = std::move(shared);
    UpdateActive(state);
}

void ResetFileFaults() {
    SeamState& state = State();
    const MutexLock lock(state.mutex);
    state.armed.clear();
    state.observer = nullptr;
    UpdateActive(state);
}

namespace {

int Answer(FileCall call, const char* path, bool observed) {
    SeamState& state = State();
    if (!state.active.load(std::memory_order_acquire)) {
        return 0;
    }
    const std::string text = path != nullptr ? path : "";
    std::shared_ptr<const FileCallObserver> observer;
    if (observed) {
        const MutexLock lock(state.mutex);
        observer = state.observer;
    }
    // Outside the lock: the observer may arm faults, or wait for another thread's call.
    if (observer) {
        (*observer)(call, text);
    }
    const std::thread::id self = std::this_thread::get_id();
    const MutexLock lock(state.mutex);
    int error = 0;
    for (auto& entry : state.armed) {
        if (entry.fault.call != call || !EndsWith(text, entry.fault.pathSuffix) ||
            (entry.fault.thread != std::thread::id() && entry.fault.thread != self)) {
            continue;
        }
        ++entry.seen;
        if (entry.seen == entry.fault.nth && error == 0) {
            error = entry.fault.error;
        }
    }
    return error;
}

} // namespace

namespace seam {

bool Active() {
    return State().active.load(std::memory_order_acquire);
}

int FaultOnCall(FileCall call, const char* path) {
    return Answer(call, path, true);
}

int FaultOnPart(FileCall call, const char* path) {
    return Answer(call, path, false);
}

} // namespace seam

} // namespace corvane
