#include "transform/flushes_in_flight.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The process's threads, as the kernel counts them.
int ThreadsNow() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Threads:") {
            int threads = 0;
            status >> threads;
            return threads;
        }
    }
    return -1;
}

// Calls that each wait until `expected` of them have begun: they return true only if
// that many were in flight together, and give up after a long while instead of hanging.
class Gathering {
public:
    explicit Gathering(int expected) : expected_(expected) {}
    bool Arrive() {
        ++arrived_;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (arrived_ < expected_) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    const int expected_;
    std::atomic<int> arrived_{0};
};

TEST(FlushCrew, AGroupsFlushesAreInFlightTogether) {
    FlushCrew crew;
    Gathering all(static_cast<int>(MaxFlushesInFlight));
    std::vector<char> together(MaxFlushesInFlight, 0);
    crew.FlushInFlight(MaxFlushesInFlight, [&](std::size_t i) { together[i] = all.Arrive(); });
    EXPECT_EQ(std::vector<char>(MaxFlushesInFlight, 1), together);
}

// Two workers' groups at once each have as many flushes in flight as one alone: the device
// serves each batch of flushes as one, and a crew shared by both must not halve them.
TEST(FlushCrew, TwoGroupsAtOnceEachHaveAllTheirFlushesInFlight) {
    constexpr std::size_t Callers = 2;
    FlushCrew crew(Callers);
    Gathering all(static_cast<int>(Callers * MaxFlushesInFlight));
    std::vector<std::atomic<bool>> together(Callers * MaxFlushesInFlight);
    {
        std::vector<std::jthread> callers;
        for (std::size_t c = 0; c < Callers; ++c) {
            callers.emplace_back([&, c] {
                crew.FlushInFlight(MaxFlushesInFlight, [&, c](std::size_t i) {
                    together[c * MaxFlushesInFlight + i] = all.Arrive();
                });
            });
        }
    }
    for (std::size_t i = 0; i < together.size(); ++i) {
        EXPECT_TRUE(together[i]) << "flush " << i;
    }
}

// Eight workers ask at once, as a run's workers do: each call is made once, each caller
// returns only once its own calls have all returned, and the callers' calls are in
// flight beside each other's, not one caller's after another's.
TEST(FlushCrew, WorkersThatAskAtOnceEachGetTheirCallsMadeOnce) {
    constexpr int Workers = 8;
    constexpr std::size_t Each = 3;
    FlushCrew crew(Workers);
    Gathering everyone(Workers * static_cast<int>(Each));
    std::vector<std::vector<std::atomic<int>>> made(Workers);
    std::vector<std::atomic<bool>> together(Workers * Each);
    std::vector<int> returnedWithAll(Workers, 0);
    for (auto& calls : made) {
        calls = std::vector<std::atomic<int>>(Each);
    }
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < Workers; ++w) {
            workers.emplace_back([&, w] {
                crew.FlushInFlight(Each, [&, w](std::size_t i) {
                    together[static_cast<std::size_t>(w) * Each + i] = everyone.Arrive();
                    ++made[static_cast<std::size_t>(w)][i];
                });
                int sum = 0;
                for (const auto& call : made[static_cast<std::size_t>(w)]) {
                    sum += call;
                }
                returnedWithAll[static_cast<std::size_t>(w)] = sum;
            });
        }
    }
    for (int w = 0; w < Workers; ++w) {
        for (std::size_t i = 0; i < Each; ++i) {
            EXPECT_EQ(1, made[static_cast<std::size_t>(w)][i]) << "worker " << w << " call " << i;
            EXPECT_TRUE(together[static_cast<std::size_t>(w) * Each + i]);
        }
        EXPECT_EQ(static_cast<int>(Each), returnedWithAll[static_cast<std::size_t>(w)]);
    }
}

// A run of many small groups pays for its threads once: they are kept between groups, and
// only as many as one group can use are made, and they go with the crew.
TEST(FlushCrew, ItsThreadsAreKeptForTheRunAndGoWithIt) {
    const int before = ThreadsNow();
    ASSERT_GT(before, 0);
    {
        FlushCrew crew;
        crew.FlushInFlight(1, [](std::size_t) {});
        EXPECT_EQ(before, ThreadsNow()) << "one flush is made on the caller's thread";
        std::atomic<std::size_t> calls{0};
        for (std::size_t count : {40, 2, 32, 5}) {
            crew.FlushInFlight(count, [&calls](std::size_t) { ++calls; });
            EXPECT_EQ(before + static_cast<int>(MaxFlushesInFlight) - 1, ThreadsNow());
        }
        EXPECT_EQ(79u, calls);
    }
    EXPECT_EQ(before, ThreadsNow());
}

} // namespace
} // namespace corvane
