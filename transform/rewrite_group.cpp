#include "transform/rewrite_group.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace corvane {

namespace {

std::size_t Count(std::span<FileRewrite> group, bool (*has)(const FileRewrite&)) {
    return static_cast<std::size_t>(std::count_if(group.begin(), group.end(), has));
}

bool Swapped(const FileRewrite& rewrite) {
    return !rewrite.outcome && rewrite.swapped;
}

// A folder flush whose failure the rest of the run heeds.
bool FlushFolderFor(FolderHandle folder, GroupFlush& flush) {
    if (FlushFolder(folder)) {
        return true;
    }
    flush.NoteFailedFlush();
    return false;
}

bool Moved(const FileRewrite& rewrite) {
    return rewrite.moved;
}

// Puts the group's new names on the device. The folder's flush writes its entries, and
// where the file system keeps order that is all.
// Elsewhere it may send no flush to the device (ext4 without a journal, when the folder's
// own record is unchanged), and FAT and exFAT write a file's entry only with the file.
// So there, besides the folder: each file that changed names, then the whole file system,
// whose flush reaches the device.
bool FlushNewNames(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush,
                   bool folderToo) {
    bool flushed = !folderToo || FlushFolder(folder);
    if (flush.OrderTrusted()) {
        if (!flushed) {
            flush.NoteFailedFlush();
        }
        return flushed;
    }
    if (EntriesFlushedWithFiles(folder)) {
        // The files' flushes in flight together, before the file system's.
        std::vector<FileHandle> files;
        for (FileRewrite& rewrite : group) {
            if (Swapped(rewrite) || rewrite.moved) {
                files.push_back(rewrite.written->file.get());
            }
            if (Swapped(rewrite)) {
                files.push_back(rewrite.kept.get());
            }
        }
        std::atomic<bool> all{true};
        flush.Crew().FlushInFlight(files.size(), [&files, &all](std::size_t i) {
            if (!FlushFile(files[i])) {
                all = false;
            }
        });
        flushed = all && flushed;
    }
    flushed = FlushFileSystem(folder) && flushed;
    if (!flushed) {
        flush.NoteFailedFlush();
    }
    return flushed;
}

} // namespace

bool GroupFlush::OrderTrusted() const {
    if (!oneFlushCovers_) {
        return false;
    }
    const MutexLock lock(mutex_);
    return !failed_;
}

bool GroupFlush::UsesFileSystemFlush() const {
    if (flushesToCover_ == 0) {
        return false;
    }
    const MutexLock lock(mutex_);
    return !failed_ && !slow_;
}

bool GroupFlush::FlushForGroup() {
    MutexLock lock(mutex_);
    // A flush running now may have begun before this group's last write; where a second
    // flush covers what the first wrote, it begins once the first has ended.
    const std::uint64_t serving = begun_ + flushesToCover_;
    while (ended_ < serving) {
        if (flushing_) {
            ++waiting_;
            flushEnded_.Wait(mutex_);
            --waiting_;
            continue;
        }
        flushing_ = true;
        const std::uint64_t number = ++begun_;
        lock.Unlock();
        const auto start = std::chrono::steady_clock::now();
        const bool flushed = flush_.Flush();
        const auto taken = std::chrono::steady_clock::now() - start;
        lock.Lock();
        flushing_ = false;
        ended_ = number;
        slow_ = slow_ || taken > SlowFileSystemFlush;
        failed_ = failed_ || !flushed;
        flushEnded_.NotifyAll();
    }
    return !failed_;
}

std::size_t GroupFlush::GroupsWaiting() const {
    const MutexLock lock(mutex_);
    return waiting_;
}

void GroupFlush::LeaveDeletes() {
    const MutexLock lock(mutex_);
    deletesLeft_ = true;
}

bool GroupFlush::DeletesLeft() const {
    const MutexLock lock(mutex_);
    return deletesLeft_;
}

void GroupFlush::NoteFailedFlush() {
    const MutexLock lock(mutex_);
    failed_ = true;
}

void PrepareGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush) {
    const std::size_t waiting = Count(group, AwaitsFlush);
    if (waiting == 0) {
        return;
    }
    if (waiting > 1 && flush.UsesFileSystemFlush() && flush.FlushForGroup()) {
        return;
    }
    // Each file flushed alone, the group's flushes in flight together (each touches its own
    // rewrite alone); then the folder, on this thread, for the new names.
    std::vector<FileRewrite*> awaiting;
    for (FileRewrite& rewrite : group) {
        if (AwaitsFlush(rewrite)) {
            awaiting.push_back(&rewrite);
        }
    }
    flush.Crew().FlushInFlight(awaiting.size(),
                               [&awaiting](std::size_t i) { FlushNewFile(*awaiting[i]); });
    if (Count(group, AwaitsFlush) > 0 && !FlushFolderFor(folder, flush)) {
        for (FileRewrite& rewrite : group) {
            if (AwaitsFlush(rewrite)) {
                AbandonRewrite(rewrite, FileOutcome::WriteFailure);
            }
        }
    }
}

std::size_t SettleGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush,
                        LineDiscipline lines, const FolderViews& views,
                        const GroupLineWriter& writeLine) {
    // Once a line fails, what is not yet swapped stays as it was, and no line follows.
    const auto stopAt = [&group](std::size_t from) {
        AbandonGroup(group.subspan(from));
        return from;
    };
    if (lines == LineDiscipline::AfterEachSwap) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            // The last look at both names, right after the swap, is just before the delete.
            SwapInNewFile(folder, group[i]);
            DeleteOriginal(group[i], false);
            TellViews(group[i], views);
            if (!writeLine(i, FinishRewrite(group[i]))) {
                return stopAt(i + 1);
            }
        }
        return group.size();
    }
    for (FileRewrite& rewrite : group) {
        SwapInNewFile(folder, rewrite);
    }
    // No original goes before its swap is on the device: a file system that may write a
    // folder's changes in another order could land the delete first, and take the new
    // file's name with it. Where the swaps cannot be flushed, the names go back, so that
    // the original bears its name and the new content lies beside it.
    if (Count(group, Swapped) > 0 && !FlushNewNames(folder, group, flush, true)) {
        for (FileRewrite& rewrite : group) {
            UndoSwap(rewrite);
        }
    }
    // The flush of the swaps took a while: both names are looked at again.
    for (FileRewrite& rewrite : group) {
        DeleteOriginal(rewrite, true);
    }
    // Where names cannot be swapped, the original went with the move: the new names reach
    // the device, with one flush of the folder for all of them, before the lines say so.
    if (Count(group, Moved) > 0) {
        FlushNewNames(folder, group, flush, true);
    }
    for (FileRewrite& rewrite : group) {
        TellViews(rewrite, views);
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (!writeLine(i, FinishRewrite(group[i]))) {
            // The files after it are rewritten already, without their lines.
            for (FileRewrite& rest : group.subspan(i + 1)) {
                FinishRewrite(rest);
            }
            return group.size();
        }
    }
    return group.size();
}

void AbandonGroup(std::span<FileRewrite> group) {
    for (FileRewrite& rewrite : group) {
        if (!rewrite.outcome) {
            AbandonRewrite(rewrite, FileOutcome::ReadFailure);
        }
        FinishRewrite(rewrite);
    }
}

void CompleteGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush) {
    for (FileRewrite& rewrite : group) {
        ReleaseRewrite(rewrite);
    }
    // Where the file system keeps order, one flush of the folder after the last group
    // carries every group's deletes (CompleteRun); a crash before it brings back at most
    // originals under temporary names, beside lines that say where they came from.
    if (flush.OrderTrusted()) {
        flush.LeaveDeletes();
        return;
    }
    // Also where nothing was deleted: the log is flushed after the groups, and a flush of
    // it alone need not carry the names of the files with it.
    if (std::any_of(group.begin(), group.end(), [](const FileRewrite& r) { return r.swapped; })) {
        FlushFolderFor(folder, flush);
    }
}

void CompleteRun(FolderHandle folder, GroupFlush& flush) {
    if (flush.DeletesLeft()) {
        FlushFolderFor(folder, flush);
    }
}

} // namespace corvane
