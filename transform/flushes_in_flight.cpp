#include "transform/flushes_in_flight.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace corvane {

void FlushInFlight(std::size_t count, const std::function<void(std::size_t)>& flush) {
    if (count <= 1) {
        if (count == 1) {
            flush(0);
        }
        return;
    }
    // Threads rather than an asynchronous ring: a flush blocks in the kernel either way,
    // and threads are there wherever the program runs, sandboxes that refuse io_uring
    // included.
    std::atomic<std::size_t> next{0};
    const auto takeTurns = [&next, count, &flush] {
        for (std::size_t i = next++; i < count; i = next++) {
            flush(i);
        }
    };
    const std::size_t threads = std::min(count, MaxFlushesInFlight);
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(takeTurns);
    }
    takeTurns();
}

} // namespace corvane
