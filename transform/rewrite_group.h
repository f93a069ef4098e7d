// Files rewritten as a group, so that they share their flushes: a group of small files
// reaches the device with one or two device flushes, where each file alone takes three.
#pragma once

#include "platform/files/file_services.h"
#include "transform/file_rewrite.h"

#include <atomic>
#include <chrono>
#include <span>

namespace corvane {

// How the groups of one run are made durable, shared by the threads of the run. One
// file system flush serves a whole group where it covers everything written (see
// OneFlushCoversFileSystem). It also waits for what other programs have written and not
// yet flushed: once one has taken longer than SlowFileSystemFlush, another program is
// writing much, and each file is flushed alone for the rest of the run, which waits for
// its own content alone.
class GroupFlush {
public:
    static constexpr std::chrono::milliseconds SlowFileSystemFlush{500};

    explicit GroupFlush(FolderHandle folder) : covers_(OneFlushCoversFileSystem(folder)) {}

    bool UsesFileSystemFlush() const { return covers_ && !slow_.load(std::memory_order_relaxed); }
    // Whether the file system reaches the device in the order of its changes.
    bool KeepsOrder() const { return covers_; }
    void FileSystemFlushTook(std::chrono::steady_clock::duration taken) {
        if (taken > SlowFileSystemFlush) {
            slow_.store(true, std::memory_order_relaxed);
        }
    }

private:
    const bool covers_; // never changes
    std::atomic<bool> slow_{false};
};

// Finishes the rewrites of `group`, each begun with BeginRewrite in `folder`: every new
// file made durable, with its name, then each swapped in with its checks, the swaps
// flushed (where the file system might write them after the deletes), the originals
// deleted and the deletes flushed. Where the file system flush
// fails, each file is flushed alone, so that only a file that cannot be flushed fails.
// No outcome is decided before the last flush it needs.
void FinishGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush);

} // namespace corvane
