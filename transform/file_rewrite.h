// The rewrite of one file in place: read whole, transformed, written complete under a
// temporary name beside it, then swapped in under checks against other programs.
//
// One file, step by step, in the order the group functions below take the steps for a
// group of one whose lines wait for the flush of its swaps (LineDiscipline):
//
//     FileRewrite r = BeginRewrite(folder, key, "notes.txt", buffer);
//         // the file read and kept open, locked, leased where it can be; its content
//         // transformed under TemporaryName("notes.txt"), not yet flushed. Or r.outcome
//         // set and nothing changed: every step after leaves a decided file as it is.
//     if (AwaitsFlush(r)) FlushNewFile(r); // the new content on the device, or removed
//     FlushFolder(folder);                 // and its name; where it fails, AbandonRewrite
//     SwapInNewFile(folder, r);            // checked, the names exchanged: the new content
//                                          // bears the name, the original the temporary one
//     FlushFolder(folder);                 // the swap on the device (more where the order
//                                          // is not trusted, below); where it fails,
//                                          // UndoSwap(r) puts the names back
//     DeleteOriginal(r, true);             // both names looked at again, the original's
//                                          // name deleted; its file stays open
//     TellViews(r, views);                 // the name's thumbnails forgotten, the file
//                                          // marked changed, for file managers
//     FileOutcome outcome = FinishRewrite(r); // what its line says; then the line
//     ReleaseRewrite(r);                   // all closed, the original's blocks freed
//     FlushFolder(folder);                 // the delete on the device (CompleteGroup,
//                                          // or CompleteRun after the last group)
//     TellViewsAgain(r, views);            // once the run is over: the file that bears
//                                          // the name, if still the new one, marked again
//
// A group shares those flushes (rewrite_group.h); the batch run drives each group so:
//
//     GroupFlush flush(fileSystemFlush);   // one for the whole run
//     group[i] = BeginRewrite(folder, key, names[i], buffer); // each file, beside other groups
//     PrepareGroup(folder, group, flush);
//         // two or more awaiting, where UsesFileSystemFlush: one FlushForGroup, which
//         // carries files and names; else, or where it failed, FlushNewFile each, then
//         // one FlushFolder. A file not made durable is removed, a write failure.
//     SettleGroup(folder, group, flush, lines, views, writeLine); // in the group's turn
//         // AfterEachSwap: for each file SwapInNewFile, DeleteOriginal(r, false),
//         // TellViews, its line. AfterFlushOfSwaps: SwapInNewFile each; one flush of the
//         // new names (the folder, and where the order is not trusted the file system
//         // too, with the files themselves where entries go with files); UndoSwap each
//         // where it failed; DeleteOriginal(r, true) each; the names of moved files
//         // flushed; TellViews each; then the lines, each of FinishRewrite(r). After a line that
//         fails no line
//         // follows, and with AfterEachSwap the files not yet swapped are abandoned.
//         // A group whose turn comes after that: AbandonGroup instead.
//     CompleteGroup(folder, group, flush);
//         // ReleaseRewrite each; one FlushFolder for the deletes where any file was
//         // swapped, or, where the order is trusted (OrderTrusted), that left to CompleteRun
//     CompleteRun(folder, flush);          // after the last group, before the log's flush
//     TellViewsAgain(r, views);            // each file, once the log is closed
//
// Each step sees the file where the last one left it; what a crash can leave between
// them is in rewrite_group.h.
#pragma once

#include "files/file_metadata.h"
#include "files/file_services.h"
#include "files/owned_file.h"
#include "key/cipher_key.h"
#include "transform/block_file.h"
#include "transform/folder_views.h"
#include "transform/status_line.h"
#include "transform/temporary_file.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The open-file dialog yields bare names; one with a separator, or "..", would lead the
// composed paths out of the selection's folder.
bool StaysInFolder(const char* name);

// One file on its way through its rewrite. Once `outcome` is set the file is decided,
// and the steps after that leave it as it is.
struct FileRewrite {
    std::string name;
    std::optional<FileOutcome> outcome;
    // Until its turn is over (ReleaseRewrite): the file that was read, still open, locked
    // and, where `leased`, leased; and what it was and carried when read.
    OwnedFile kept;
    FileEntry read;
    FileMetadata metadata;
    bool leased = false;
    // The new file under the temporary name, complete but not yet flushed at first.
    std::optional<TemporaryFile> written;
    std::uint64_t size = 0; // bytes under the temporary name
    // Refused only because the process had no descriptor to spare: nothing was changed,
    // and the file may be begun again once others are let go.
    bool outOfDescriptors = false;
    // Swapped in, checked, and the original left under the temporary name to be deleted.
    bool swapped = false;
    bool deleted = false; // and then deleted
    // Where names cannot be swapped: the original deleted and the new file renamed into
    // its name, which a flush must carry to the device before the line.
    bool moved = false;
};

// Reads `name` in `folder` into `buffer`, checks it may be replaced, and writes it
// transformed with `key` under TemporaryName(name), with the file's owner, mode, ACL and
// attributes, not yet flushed. A name that leaves the folder is never touched. The
// content is read and transformed in the buffer's storage, which keeps its room, so that
// a buffer handed from file to file is allocated once (file_buffers.h). `rights` are the
// process's, read at the run's start (ReadOwnerRights).
FileRewrite BeginRewrite(FolderHandle folder, CipherKey key, const char* name, BlockList& buffer,
                         const OwnerRights& rights);

// Whether the file is written and waits to be made durable.
bool AwaitsFlush(const FileRewrite& rewrite);

// Flushes the new file alone; one that cannot be flushed is removed: write failure. Touches
// this rewrite alone, so the flushes of a group's files may run at once.
void FlushNewFile(FileRewrite& rewrite);

// Removes the new file, lets go of the original and decides the rewrite as `outcome`,
// before anything is swapped.
void AbandonRewrite(FileRewrite& rewrite, FileOutcome outcome);

// Once the new file and its name are durable: swaps it in under its checks. On success
// the original waits under the temporary name for DeleteOriginal.
void SwapInNewFile(FolderHandle folder, FileRewrite& rewrite);

// Deletes the swapped-out original; where that fails the names are put back. With
// `lookAgain`, both names are checked again first, as right after the swap: an original
// that changed, or a name another program saved over, keeps the original beside.
void DeleteOriginal(FileRewrite& rewrite, bool lookAgain);

// Where the swap could not be made durable: the names are put back, so that the original
// bears its name and the new content lies beside it, and the line says what they hold.
void UndoSwap(FileRewrite& rewrite);

// Once the original is deleted, or the file decided: gives the outcome for its line.
FileOutcome FinishRewrite(FileRewrite& rewrite);

// Right after the original is deleted (or the new file moved into the name), in the
// file's turn: the folder's views are told (its thumbnails forgotten, the new file marked
// changed). Measured with real file managers, a mark that comes later, after the group's
// turn, reaches them while they still sort out the swap's renames, and is lost there.
void TellViews(FileRewrite& rewrite, const FolderViews& views);

// After the file's turn: closes what is still open, the original among them.
void ReleaseRewrite(FileRewrite& rewrite);

// Once the whole run is over, its folder quiet: where the new content came to bear the
// name, its thumbnails are forgotten again (a picture of the original made while it bore
// the temporary name may have been moved onto the name since), and, where the name still
// bears that file, it is marked changed once more. A file manager
// may drop the thumbnail request it made while the run's events were coming in and never
// ask again; a change after them makes it ask. Another program that puts a file of its own
// under the name between the look and the mark has that file's time set to now, about
// when it wrote it anyway.
void TellViewsAgain(const FileRewrite& rewrite, const FolderViews& views);

} // namespace corvane
