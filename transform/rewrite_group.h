// Files rewritten as a group, so that they share their flushes: on a file system whose
// sync covers everything, a group of small files reaches the device with two flushes,
// where each file alone takes three; elsewhere each file's own flush and three of the
// folder for the group.
#pragma once

#include "platform/files/file_services.h"
#include "transform/file_rewrite.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

namespace corvane {

// How the groups of one run are made durable, shared by the threads of the run. One
// file system flush serves a whole group where it covers everything written (see
// OneFlushCoversFileSystem), and groups that ask while one is running share the next: a
// journal commits one after the other, so a flush per group would only queue.
//
// A flush of the file system also waits for what other programs have written and not
// yet flushed: once one has taken longer than SlowFileSystemFlush, another program is
// writing much, and each file is flushed alone for the rest of the run, which waits for
// its own content alone. A failed flush reports the failure once, to one caller, though
// it may have been any group's file that could not be written: from then on no answer of
// a file system flush is trusted, and each file is flushed alone, which tells the files
// that failed.
class GroupFlush {
public:
    static constexpr std::chrono::milliseconds SlowFileSystemFlush{500};

    explicit GroupFlush(FolderHandle folder);

    // Whether the next group is made durable by a file system flush.
    bool UsesFileSystemFlush() const;
    // Whether the file system reaches the device in the order of its changes.
    bool KeepsOrder() const { return covers_; }
    // Flushes the file system for a group whose files are written: through a flush begun
    // after this call, this caller's or another's. False when it failed, or when a flush
    // had failed before.
    bool FlushForGroup();

private:
    // Never change.
    const FolderHandle folder_;
    const bool covers_;

    // Guarded by mutex_; flushEnded_ wakes the groups that wait for a flush.
    mutable std::mutex mutex_;
    std::condition_variable flushEnded_;
    bool flushing_ = false;
    std::uint64_t begun_ = 0; // flushes begun; one runs at a time
    std::uint64_t ended_ = 0; // of them, ended
    bool slow_ = false;       // one took longer than SlowFileSystemFlush
    bool failed_ = false;     // one failed
};

// Finishes the rewrites of `group`, each begun with BeginRewrite in `folder`: every new
// file made durable, with its name, then each swapped in with its checks, the swaps
// flushed (where the file system might write them after the deletes), the originals
// deleted and the deletes flushed. Where the file system flush fails, each file is
// flushed alone, so that only a file that cannot be flushed fails. No outcome is decided
// before the last flush it needs.
void FinishGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush);

} // namespace corvane
