// Files rewritten as a group, so that they share their flushes: on a file system whose
// sync covers everything, a group of small files reaches the device with two flushes,
// where each file alone takes three; elsewhere each file's own flush and two of the
// folder for the group.
//
// A group goes through three steps; only the middle one takes its turn after the group
// before it, so that the names change, and the lines come, in the selection's order:
//
//     GroupFlush flush(folderFlush);                    // one for the whole run
//     ...BeginRewrite each file of the group...
//     PrepareGroup(folder, group, flush);               // on its worker, beside others
//     ...wait for the group's turn...
//     SettleGroup(folder, group, flush, lines, views, writeLine); // swaps, deletes, lines
//     ...hand the turn on...
//     CompleteGroup(folder, group, flush);              // files let go, deletes flushed
//     ...after every group...
//     CompleteRun(folder, flush);                      // where the groups left it
//
// What a crash can leave: before its swap a file lies whole under its name, with new
// content, complete or not, under the temporary name; after it, the new content bears the
// name and the original the temporary name until it is deleted. A line comes only once
// the swap it speaks of cannot be lost while the line survives (see LineDiscipline).
#pragma once

#include "base/mutex.h"
#include "files/file_services.h"
#include "files/file_system_facts.h"
#include "transform/file_rewrite.h"
#include "transform/flushes_in_flight.h"
#include "transform/folder_views.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace corvane {

// The file system flush a run's groups share, and the facts about it: behind an
// interface, so that the rule by which groups share it can be driven by a test.
class FileSystemFlush {
public:
    virtual ~FileSystemFlush() = default;
    // Whether one Flush makes everything written durable, in the order it was made: the
    // file system's own fact (OneFlushCoversFileSystem), whatever befalls the run.
    virtual bool OneFlushCovers() const = 0;
    // Whether, where one does not, a second Flush begun once a first has returned makes
    // everything written before the first durable, in no order
    // (SecondFlushCoversFileSystem).
    virtual bool SecondFlushCovers() const { return false; }
    // Writes everything unwritten on the file system to the device (FlushFileSystem).
    virtual bool Flush() = 0;
};

// The flush of the file system that holds `folder`.
class FolderFileSystemFlush final : public FileSystemFlush {
public:
    explicit FolderFileSystemFlush(FolderHandle folder)
        : folder_(folder), oneFlushCovers_(OneFlushCoversFileSystem(folder)),
          secondFlushCovers_(!oneFlushCovers_ && SecondFlushCoversFileSystem(folder)) {}
    bool OneFlushCovers() const override { return oneFlushCovers_; }
    bool SecondFlushCovers() const override { return secondFlushCovers_; }
    bool Flush() override { return static_cast<bool>(FlushFileSystem(folder_)); }

private:
    const FolderHandle folder_;
    const bool oneFlushCovers_;
    const bool secondFlushCovers_;
};

// How the groups of one run are made durable, shared by the threads of the run. One
// file system flush serves a whole group where it covers everything written, two one
// after the other where only the second does (SecondFlushCovers), and groups that ask
// while one is running share the next: a journal commits one after the other, so a flush
// per group would only queue. Only where one flush covers is the file system's order
// taken on trust.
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

    // `flush` outlives this; up to `workers` groups are made durable at once.
    explicit GroupFlush(FileSystemFlush& flush, std::size_t workers = 1)
        : flush_(flush), oneFlushCovers_(flush.OneFlushCovers()),
          flushesToCover_(oneFlushCovers_             ? 1
                          : flush.SecondFlushCovers() ? 2
                                                      : 0),
          crew_(workers) {}

    // Whether the run still takes the file system's order on trust: one flush covers
    // everything in order (OneFlushCovers), and no flush of this run has failed; after
    // one, no order is taken on trust either.
    bool OrderTrusted() const EXCLUDES(mutex_);
    // Whether the next group is made durable by file system flushes: where they cover
    // everything written, while none of this run has failed or been slow.
    bool UsesFileSystemFlush() const EXCLUDES(mutex_);
    // Flushes the file system for a group whose files are written: through a flush begun
    // after this call, this caller's or another's, since one already running may have
    // missed the group's last write; where only a second flush covers, through the next
    // one after that too. False when one failed, or when a flush had failed before.
    bool FlushForGroup() EXCLUDES(mutex_);
    // A flush of a folder failed: the file system is not to be trusted for the rest of
    // the run.
    void NoteFailedFlush() EXCLUDES(mutex_);
    // A group left the flush of its deletes to the run's last flush of the folder.
    void LeaveDeletes() EXCLUDES(mutex_);
    bool DeletesLeft() const EXCLUDES(mutex_);
    // Groups waiting now for a running flush to end: for a test to tell that a group asked.
    std::size_t GroupsWaiting() const EXCLUDES(mutex_);
    // Where each file is flushed alone: the run's threads for flushes in flight together.
    FlushCrew& Crew() { return crew_; }

private:
    // Never change.
    FileSystemFlush& flush_;
    const bool oneFlushCovers_;
    const std::uint64_t flushesToCover_; // file system flushes a group waits for; 0: none do
    FlushCrew crew_;

    // Held only to read and change the fields below, never across the flush itself.
    mutable Mutex mutex_;
    CondVar flushEnded_; // wakes the groups that wait for a flush
    bool flushing_ GUARDED_BY(mutex_) = false;
    std::uint64_t begun_ GUARDED_BY(mutex_) = 0;  // flushes begun; one runs at a time
    std::uint64_t ended_ GUARDED_BY(mutex_) = 0;  // of them, ended
    bool slow_ GUARDED_BY(mutex_) = false;        // one took longer than SlowFileSystemFlush
    bool failed_ GUARDED_BY(mutex_) = false;      // one failed
    std::size_t waiting_ GUARDED_BY(mutex_) = 0;  // groups in flushEnded_.Wait
    bool deletesLeft_ GUARDED_BY(mutex_) = false; // for CompleteRun
};

// Where a group's lines may come.
enum class LineDiscipline {
    // Right after each file's swap: the file system writes the log's lines after the
    // swaps made before them (it keeps order, and the log lies on it), so a kill leaves
    // at most one file swapped without its line.
    AfterEachSwap,
    // Only after a flush of the group's swaps has succeeded: a line written earlier could
    // reach the device before the swap it speaks of.
    AfterFlushOfSwaps,
};

// Makes every new file of the group durable, with its name; a file that cannot be made
// so is removed, a write failure. Runs beside other groups.
void PrepareGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush);

// Writes the line of group file `position` with its outcome; false once the log cannot
// be written.
using GroupLineWriter = std::function<bool(std::size_t position, FileOutcome outcome)>;

// In the group's turn: swaps each new file in with its checks, looks at both names again
// just before each original is deleted, and writes each file's line as `lines` allows.
// Where the flush of the swaps fails no original is deleted: the names are put back and
// each line says where the content lies. Once a line cannot be written, the files not yet
// swapped are abandoned (their originals stay as they were) and no line is written after
// it. Each file that comes to bear its new content is told to `views` at once. Gives how
// many of the group's files came to their line, in order.
std::size_t SettleGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush,
                        LineDiscipline lines, const FolderViews& views,
                        const GroupLineWriter& writeLine);

// Abandons every file of a group whose turn comes after the log failed.
void AbandonGroup(std::span<FileRewrite> group);

// After the group's turn: lets go of the group's files, and flushes the deletes, so that
// the originals do not come back under their temporary names after a crash. Where the
// file system keeps order, that is left to one flush after the last group (CompleteRun).
void CompleteGroup(FolderHandle folder, std::span<FileRewrite> group, GroupFlush& flush);

// After every group of the run, before the log is flushed: the flush of the folder that
// carries the deletes CompleteGroup left to it.
void CompleteRun(FolderHandle folder, GroupFlush& flush);

} // namespace corvane
