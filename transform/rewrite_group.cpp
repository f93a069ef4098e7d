#include "transform/rewrite_group.h"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

std::size_t Count(std::span<FileRewrite> group, bool (*has)(const FileRewrite&)) {
    return static_cast<std::size_t>(std::count_if(group.begin(), group.end(), has));
}

bool Swapped(const FileRewrite& rewrite) {
    return !rewrite.outcome && rewrite.swapped;
}

bool Deleted(const FileRewrite& rewrite) {
    return !rewrite.outcome && rewrite.deleted;
}

// Every new file of the group, and its name in the folder, on the device; a file that
// cannot be made so is removed, a write failure.
void MakeDurable(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush) {
    const std::size_t waiting = Count(group, AwaitsFlush);
    if (waiting == 0) {
        return;
    }
    if (waiting > 1 && flush.UsesFileSystemFlush() && flush.FlushForGroup()) {
        return;
    }
    for (FileRewrite& rewrite : group) {
        if (AwaitsFlush(rewrite)) {
            FlushNewFile(rewrite);
        }
    }
    if (Count(group, AwaitsFlush) > 0 && !FlushFolder(folder)) {
        for (FileRewrite& rewrite : group) {
            if (AwaitsFlush(rewrite)) {
                AbandonRewrite(rewrite, FileOutcome::WriteFailure);
            }
        }
    }
}

} // namespace

GroupFlush::GroupFlush(FolderHandle folder)
    : folder_(folder), covers_(OneFlushCoversFileSystem(folder)) {}

bool GroupFlush::UsesFileSystemFlush() const {
    if (!covers_) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    return !slow_ && !failed_;
}

bool GroupFlush::FlushForGroup() {
    std::unique_lock lock(mutex_);
    // A flush running now may have begun before this group's last write.
    const std::uint64_t serving = begun_ + 1;
    while (ended_ < serving) {
        if (flushing_) {
            flushEnded_.wait(lock);
            continue;
        }
        flushing_ = true;
        const std::uint64_t number = ++begun_;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        const bool flushed = FlushFileSystem(folder_);
        const auto taken = std::chrono::steady_clock::now() - start;
        lock.lock();
        flushing_ = false;
        ended_ = number;
        slow_ = slow_ || taken > SlowFileSystemFlush;
        failed_ = failed_ || !flushed;
        flushEnded_.notify_all();
    }
    return !failed_;
}

void FinishGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush) {
    MakeDurable(folder, group, flush);
    for (FileRewrite& rewrite : group) {
        SwapInNewFile(folder, rewrite);
    }
    // Each swap on the device before any original goes, where a file system could write
    // the changes of a folder in another order than they were made: a delete that landed
    // first would take the name of the new file with it.
    if (!flush.KeepsOrder() && Count(group, Swapped) > 0) {
        FlushFolder(folder);
    }
    for (FileRewrite& rewrite : group) {
        DeleteOriginal(rewrite);
    }
    if (Count(group, Deleted) > 0) {
        FlushFolder(folder);
    }
    for (FileRewrite& rewrite : group) {
        FinishRewrite(rewrite);
    }
}

} // namespace corvane
