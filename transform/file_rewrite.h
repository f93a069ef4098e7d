// The rewrite of one file in place: read whole, transformed, written complete under a
// temporary name beside it, then swapped in under checks against other programs.
//
// The rewrite goes in steps, so that the files of a group can share their flushes: every
// file of the group is begun, then all are made durable, then each is swapped in and its
// original deleted (rewrite_group.h), and each step sees the file where the last one left
// it.
#pragma once

#include "key/cipher_key.h"
#include "platform/files/file_metadata.h"
#include "platform/files/file_services.h"
#include "platform/files/owned_file.h"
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

// Reads `name` in `folder`, checks it may be replaced, and writes it transformed with
// `key` under TemporaryName(name), with the file's owner, mode, ACL and attributes, not
// yet flushed. A name that leaves the folder is never touched.
FileRewrite BeginRewrite(FolderHandle folder, CipherKey key, const char* name);

// Whether the file is written and waits to be made durable.
bool AwaitsFlush(const FileRewrite& rewrite);

// Flushes the new file alone; one that cannot be flushed is removed: write failure.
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

// After the file's turn: closes what is still open, the original among them.
void ReleaseRewrite(FileRewrite& rewrite);

} // namespace corvane
