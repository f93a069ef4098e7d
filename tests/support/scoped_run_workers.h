// How many files a run rewrites at once, and together, set for one test's scope.
#pragma once

#include "app/run_slots.h"

namespace corvane::test {

// A run slot set for one test's scope, and put back after it.
class ScopedRunSlot {
public:
    ScopedRunSlot(unsigned& slot, unsigned value) : slot_(slot), saved_(slot) { slot = value; }
    ~ScopedRunSlot() { slot_ = saved_; }
    ScopedRunSlot(const ScopedRunSlot&) = delete;
    ScopedRunSlot& operator=(const ScopedRunSlot&) = delete;

private:
    unsigned& slot_;
    unsigned saved_;
};

// How many groups of files a run rewrites at once.
class ScopedRunWorkers : ScopedRunSlot {
public:
    explicit ScopedRunWorkers(unsigned workers) : ScopedRunSlot(RunWorkers, workers) {}
};

// How many files a run makes durable together.
class ScopedRunGroupFiles : ScopedRunSlot {
public:
    explicit ScopedRunGroupFiles(unsigned files) : ScopedRunSlot(RunGroupFiles, files) {}
};

} // namespace corvane::test
