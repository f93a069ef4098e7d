// How many files a run rewrites at once, and together, set for one test's scope.
#pragma once

#include "transform/run_slots.h"

namespace corvane::test {

// How many files a run rewrites at once, for one test's scope.
class ScopedRunWorkers {
public:
    explicit ScopedRunWorkers(unsigned workers) : saved_(RunWorkers) { RunWorkers = workers; }
    ~ScopedRunWorkers() { RunWorkers = saved_; }
    ScopedRunWorkers(const ScopedRunWorkers&) = delete;
    ScopedRunWorkers& operator=(const ScopedRunWorkers&) = delete;

private:
    unsigned saved_;
};

// How many files a run makes durable together, for one test's scope.
class ScopedRunGroupFiles {
public:
    explicit ScopedRunGroupFiles(unsigned files) : saved_(RunGroupFiles) { RunGroupFiles = files; }
    ~ScopedRunGroupFiles() { RunGroupFiles = saved_; }
    ScopedRunGroupFiles(const ScopedRunGroupFiles&) = delete;
    ScopedRunGroupFiles& operator=(const ScopedRunGroupFiles&) = delete;

private:
    unsigned saved_;
};

} // namespace corvane::test
