// The rule by which groups share a file system flush, driven with a flush of the test's
// own: a group is served only by a flush begun after it asked, since one already running
// may have missed its last write.
#include "transform/rewrite_group.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

// A flush that holds its first call until released, and counts what began and ended.
class HeldFlush final : public FileSystemFlush {
public:
    // Where `secondCovers`, one flush does not cover, and only a second begun after it does.
    explicit HeldFlush(bool secondCovers = false) : secondCovers_(secondCovers) {}
    bool OneFlushCovers() const override { return !secondCovers_; }
    bool SecondFlushCovers() const override { return secondCovers_; }
    bool Flush() override {
        std::unique_lock lock(mutex_);
        const int number = ++begun_;
        changed_.notify_all();
        if (number == 1) {
            changed_.wait(lock, [&] { return released_; });
        }
        ended_ = number;
        changed_.notify_all();
        return true;
    }
    // False where none began for long: the group returned without a flush of its own.
    bool WaitUntilBegun(int flushes) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return begun_ >= flushes; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Begun() {
        const std::lock_guard lock(mutex_);
        return begun_;
    }
    int Ended() {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    const bool secondCovers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    int ended_ = 0; // the number of the last flush that ended; they end in order
    bool released_ = false;
};

// The second group asks while the first group's flush runs: it returns only once a flush
// that began after it asked has ended, whenever it came to ask.
TEST(GroupFlush, AGroupIsServedOnlyByAFlushBegunAfterItAsked) {
    HeldFlush held;
    GroupFlush flush(held);
    std::thread first([&] { EXPECT_TRUE(flush.FlushForGroup()); });
    if (!held.WaitUntilBegun(1)) {
        first.join();
        FAIL() << "the first group returned without a flush";
    }
    int begunWhenAsked = 0;
    std::thread second([&] {
        begunWhenAsked = held.Begun();
        EXPECT_TRUE(flush.FlushForGroup());
        EXPECT_GT(held.Ended(), begunWhenAsked) << "served by a flush that began before it asked";
    });
    // Released only once the second group waits, with the first flush still running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flush.GroupsWaiting() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(flush.GroupsWaiting(), 1u) << "the second group did not wait for the running flush";
    EXPECT_EQ(held.Ended(), 0);
    held.Release();
    first.join();
    second.join();
    EXPECT_EQ(held.Begun(), 2);
}

// Where only a second flush covers what the first wrote, a group waits for two begun after
// it asked, one after the other, and the file system's order is not taken on trust.
TEST(GroupFlush, WhereOnlyASecondFlushCoversAGroupWaitsForTwoBegunAfterItAsked) {
    HeldFlush held(true);
    GroupFlush flush(held);
    EXPECT_TRUE(flush.UsesFileSystemFlush());
    EXPECT_FALSE(flush.OrderTrusted());
    std::thread first([&] { EXPECT_TRUE(flush.FlushForGroup()); });
    if (!held.WaitUntilBegun(1)) {
        first.join();
        FAIL() << "the first group returned without a flush";
    }
    std::thread second([&] {
        EXPECT_TRUE(flush.FlushForGroup());
        // Flush 1 ran when it asked: 2 wrote what the group wrote, 3 covers it.
        EXPECT_GE(held.Ended(), 3) << "served without a second flush begun after it asked";
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flush.GroupsWaiting() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(flush.GroupsWaiting(), 1u) << "the second group did not wait for the running flush";
    held.Release();
    first.join();
    second.join();
    EXPECT_EQ(held.Begun(), 3) << "the two groups shared the flushes after the first";
    // A group alone flushes twice.
    EXPECT_TRUE(flush.FlushForGroup());
    EXPECT_EQ(held.Begun(), 5);
}

// A failed flush is believed for no group after it, and takes the order on trust no more.
TEST(GroupFlush, AfterAFailedFlushNoneIsTrusted) {
    class FailingFlush final : public FileSystemFlush {
    public:
        bool OneFlushCovers() const override { return true; }
        bool Flush() override { return ++calls > 1; }
        int calls = 0;
    } failing;
    GroupFlush flush(failing);
    EXPECT_TRUE(flush.OrderTrusted());
    EXPECT_TRUE(flush.UsesFileSystemFlush());
    EXPECT_FALSE(flush.FlushForGroup());
    EXPECT_FALSE(flush.FlushForGroup()) << "a later flush that succeeds proves nothing";
    EXPECT_FALSE(flush.UsesFileSystemFlush());
    EXPECT_FALSE(flush.OrderTrusted());
}

} // namespace
} // namespace corvane
