// Block files: a whole file as a list of big-endian 64-bit blocks, and back.
#pragma once

#include "files/file_metadata.h"
#include "files/file_services.h"
#include "files/owned_file.h"

#include <cstdint>
#include <vector>

namespace corvane {

// Eight consecutive file bytes, the first in bits 63 to 56.
using Block = std::uint64_t;

// One whole file; block i stands for bytes 8i to 8i+7.
using BlockList = std::vector<Block>;

// The largest file ReadBlocks accepts: 5 MiB, a multiple of 8, so every file it writes
// back is accepted again.
constexpr std::uint64_t MaxFileSize = 5 * 1024 * 1024;

// Empties `list`, then fills it with the blocks of the regular file at `path`, the last
// one zero-filled. Fails, with the list empty, when the path names no regular file (a
// directory, device, FIFO, socket or symbolic link is never opened: EINVAL from the
// lookup), the file is larger than MaxFileSize (EFBIG), it cannot be opened or read (the
// call that failed), or it changes while it is read (ESTALE from Inspect where it is no
// longer the file looked up, EFBIG from AtEnd where it grew).
// On success `entry`, when given, receives what the open file was as it was read, and
// `metadata` its ACL and extended attributes, and `kept` the open file, still locked.
FileResult ReadBlocks(FileAt file, BlockList& list, FileEntry* entry = nullptr,
                      FileMetadata* metadata = nullptr, OwnedFile* kept = nullptr);

// How WriteBlocks creates and finishes its file. The defaults create the file or empty
// an existing one, as saving any file does.
struct WriteOptions {
    FileDisposition disposition = FileDisposition::CreateAlways;
    // OwnerOnly also strips what a folder's default ACL would give others.
    CreatePermissions permissions = CreatePermissions::Default;
    // Owner, group and permission bits given to the file once its content is written.
    const FileEntry* ownerAndModeFrom = nullptr;
    // The access ACL given with those, and the extended attributes after them.
    const FileMetadata* metadataFrom = nullptr;
    // Content and metadata reach the device before the file is closed.
    bool flush = false;
};

// Writes the blocks of `list`, most significant byte first, as the whole content of the
// file at `path`. Fails, with the step that failed, when the file cannot be created or a
// step after that fails; a file already created then stays with whatever reached it. `kept`, when
// given, receives the open file whenever it was opened, also when a step after that failed; nothing
// when it was not. `opened`, when given, receives what the file was as it was opened (its device
// and inode stay what they were; the rest is changed by what is written).
FileResult WriteBlocks(FileAt file, const BlockList& list, const WriteOptions& options = {},
                       OwnedFile* kept = nullptr, FileEntry* opened = nullptr);

} // namespace corvane
