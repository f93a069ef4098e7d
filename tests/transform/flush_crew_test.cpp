#include "transform/flushes_in_flight.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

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
// only as many as one group can use are made, and they go with the crew. Each round's
// calls wait for each other, so that the crew's every thread takes one; threads are told
// by the kernel's ids, which a thread made later does not take over.
TEST(FlushCrew, ItsThreadsAreKeptForTheRunAndGoWithIt) {
    const auto caller = static_cast<pid_t>(::gettid());
    std::vector<std::set<pid_t>> rounds;
    {
        FlushCrew crew;
        std::set<pid_t> alone;
        crew.FlushInFlight(1, [&](std::size_t) { alone.insert(static_cast<pid_t>(::gettid())); });
        EXPECT_EQ(alone, std::set<pid_t>{caller}) << "one flush is made on the caller's thread";
        for (int round = 0; round < 4; ++round) {
            Gathering all(static_cast<int>(MaxFlushesInFlight));
            std::set<pid_t> threads;
            std::mutex seen;
            crew.FlushInFlight(MaxFlushesInFlight, [&](std::size_t) {
                EXPECT_TRUE(all.Arrive());
                const std::lock_guard lock(seen);
                threads.insert(static_cast<pid_t>(::gettid()));
            });
            threads.erase(caller);
            rounds.push_back(threads);
        }
    }
    const std::set<pid_t>& crewThreads = rounds.front();
    EXPECT_EQ(crewThreads.size(), MaxFlushesInFlight - 1);
    for (const std::set<pid_t>& round : rounds) {
        EXPECT_EQ(round, crewThreads) << "a later group had threads of its own";
    }
    // A joined thread has ended, but the kernel may take a moment to reap it.
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (const pid_t thread : crewThreads) {
        const std::string task = "/proc/self/task/" + std::to_string(thread);
        while (std::filesystem::exists(task) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_FALSE(std::filesystem::exists(task)) << "thread " << thread << " outlived the crew";
    }
}

} // namespace
} // namespace corvane
