#include "transform/file_rewrite.h"

#include "platform/files/file_metadata.h"
#include "platform/files/owned_file.h"
#include "transform/block_file.h"
#include "transform/block_transform.h"
#include "transform/temporary_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

namespace {

// Whether `file` still names the file that was read, its content and metadata untouched.
// A swap of names moves the change time, so after one only the rest is compared.
bool Unchanged(FileAt file, const FileEntry& read, bool changeTimeToo) {
    FileEntry now;
    return LookupFile(file, now) && now.regular && now.device == read.device &&
           now.inode == read.inode && now.links == 1 && now.size == read.size &&
           now.modified == read.modified && now.mode == read.mode && now.owner == read.owner &&
           now.group == read.group && (!changeTimeToo || now.changed == read.changed);
}

// Another program may have put a file of its own under the name after the swap, or
// removed the new one: nothing this run wrote is then under the name. A lookup that fails
// for another reason proves nothing.
bool TakenByAnother(FileAt file, const FileEntry& created) {
    FileEntry now;
    if (!LookupFile(file, now)) {
        return errno == ENOENT;
    }
    return now.device != created.device || now.inode != created.inode;
}

// What a name holds, as far as this rewrite can tell.
enum class Bears { NewFile, Original, Other, Nothing, Unknown };

Bears WhatBears(FileAt file, const FileEntry& created, const FileEntry& read) {
    FileEntry now;
    if (!LookupFile(file, now)) {
        return errno == ENOENT ? Bears::Nothing : Bears::Unknown;
    }
    if (now.device == created.device && now.inode == created.inode) {
        return Bears::NewFile;
    }
    return now.device == read.device && now.inode == read.inode ? Bears::Original : Bears::Other;
}

// The line for the names as they are when the file that was read was not removed: the
// one whose meaning matches where the new content is. `swapped` is what this rewrite's
// own calls left, taken where a lookup cannot tell.
FileOutcome OutcomeByNames(FileAt selected, FileAt temporary, const FileEntry& read,
                           const FileEntry& created, bool swapped) {
    const Bears underName = WhatBears(selected, created, read);
    if (underName == Bears::NewFile) {
        // The names could not be put back: the new content bears the name, and the
        // original, with whatever changed it, lies beside it.
        return FileOutcome::Success;
    }
    const Bears underTemporary = WhatBears(temporary, created, read);
    if (underTemporary == Bears::NewFile) {
        return FileOutcome::DeleteFailure;
    }
    if (underName == Bears::Unknown || underTemporary == Bears::Unknown) {
        return swapped ? FileOutcome::Success : FileOutcome::DeleteFailure;
    }
    // Another program took the new file away: nothing of this run is under either name.
    return FileOutcome::ReadFailure;
}

// Puts back under its name what the swap took from it (the file that was read, or what
// another program saved over it just before), and the new file beside it. Only while the
// new file still bears the name: a file another program put there after the swap stays,
// and so does an empty temporary name. A failed swap is tried again; the names then
// tell the line.
bool PutBack(FileAt selected, FileAt temporary, const FileEntry& read, const FileEntry& created) {
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const Bears underName = WhatBears(selected, created, read);
        const Bears underTemporary = WhatBears(temporary, created, read);
        if ((underName != Bears::NewFile && underName != Bears::Unknown) ||
            underTemporary == Bears::Nothing || underTemporary == Bears::NewFile) {
            return false;
        }
        if (ExchangeFiles(selected, temporary)) {
            return true;
        }
    }
    return false;
}

// Whether the file that was read still has the ACL and user attributes the new file was
// given; a record that cannot be read proves nothing, and counts as changed.
bool KeepsAccess(FileHandle kept, const FileMetadata& copied) {
    FileMetadata now;
    return ReadMetadata(kept, now) && SameAclAndUserAttributes(now, copied);
}

// Where names cannot be swapped, the line says which step of the plain move failed.
FileOutcome OutcomeOfMove(MoveResult result) {
    switch (result) {
    case MoveResult::DeleteFailed:
        return FileOutcome::DeleteFailure;
    case MoveResult::RenameFailed:
        return FileOutcome::RenameFailure;
    case MoveResult::Moved:
        break;
    }
    return FileOutcome::Success;
}

// The new file, complete under the temporary name, swaps names with the selected file in
// one step, so that the selected name is never missing and a crash at any point leaves the
// content whole under one of the two names. Both names are checked on both sides of the
// swap: the file that was read is removed only once it is seen, untouched, under the
// temporary name, with the new file under the selected name.
FileOutcome SwapIn(FolderHandle folder, FileAt selected, TemporaryFile& written,
                   const FileEntry& read, const FileMetadata& metadata, OwnedFile& kept,
                   bool leased) {
    const FileAt temporary = written.At();
    const FileEntry& created = written.made;
    // Someone opened the file meanwhile: it stays as it is, for them.
    if (leased && !LeaseUnbroken(kept.get())) {
        DiscardTemporaryFile(written);
        return FileOutcome::ReadFailure;
    }
    // A file that changed since it was read holds content the new file lacks: it stays,
    // beside the complete new file, as after any refused delete.
    if (!Unchanged(selected, read, true)) {
        return OutcomeByNames(selected, temporary, read, created, false);
    }
    // Another program may have moved the new file away and put a file of its own under
    // the temporary name: that one must never take the selected name.
    const Bears ready = WhatBears(temporary, created, read);
    if (ready != Bears::NewFile) {
        return ready == Bears::Unknown ? FileOutcome::DeleteFailure : FileOutcome::ReadFailure;
    }
    if (!ExchangeNames(selected, written)) {
        return ExchangeUnsupported() ? OutcomeOfMove(MoveIntoName(folder, selected, written))
                                     : OutcomeByNames(selected, temporary, read, created, false);
    }
    // The new file bears the selected name now, and what was read the temporary one. A
    // change made in between goes back under its name, with the new file beside it again:
    // also one of the ACL or the attributes, which leaves the mode and times as they were
    // once the swap has moved the change time.
    const bool opened = leased && !LeaseUnbroken(kept.get());
    if (opened || !Unchanged(temporary, read, false) || !KeepsAccess(kept.get(), metadata) ||
        WhatBears(selected, created, read) != Bears::NewFile) {
        const bool back = PutBack(selected, temporary, read, created);
        if (back && opened) {
            DiscardTemporaryFile(written);
            return FileOutcome::ReadFailure;
        }
        return OutcomeByNames(selected, temporary, read, created, !back);
    }
    // Let go of what was read before it is removed: an open file that loses its last name
    // costs the file system a second journal entry, and its number stays taken until then.
    kept.Close();
    if (!DeleteFile(temporary)) {
        // Names swapped back are what the delete-failure line says.
        const bool back = PutBack(selected, temporary, read, created);
        return OutcomeByNames(selected, temporary, read, created, !back);
    }
    FlushFolder(folder);
    return TakenByAnother(selected, created) ? FileOutcome::ReadFailure : FileOutcome::Success;
}

// The new content reaches the device complete under the temporary name before it is
// swapped in. The file that was read stays open, locked and leased, until then.
FileOutcome RewriteKeptFile(FolderHandle folder, CipherKey key, const char* name,
                            const char* temporaryName, BlockList& list, const FileEntry& read,
                            const FileMetadata& metadata, OwnedFile& kept) {
    // Replacing a file that has other names would leave those names on the old content.
    if (read.links != 1) {
        return FileOutcome::ReadFailure;
    }
    // A new file that could not keep the owner or group would hand the file, and any
    // set-user-id bit on it, to this process: refused before anything is written.
    if (!MayKeepOwnerAndGroup(read)) {
        return FileOutcome::WriteFailure;
    }
    // A process that has the file open could write to it after the swap, into a file that
    // no longer bears the name: the file is refused, as one in use.
    const Lease lease = LeaseFile(kept.get());
    if (lease == Lease::InUse) {
        return FileOutcome::ReadFailure;
    }
    list = TransformBlocks(std::move(list), key);
    const FileAt selected{folder, name};
    const FileAt temporary{folder, temporaryName};
    // Never over an existing file of that name, which may be the user's own; readable by
    // nobody else until it has the selected file's owner, mode, ACL and attributes.
    const WriteOptions options{.disposition = FileDisposition::CreateNew,
                               .permissions = CreatePermissions::OwnerOnly,
                               .ownerAndModeFrom = &read,
                               .metadataFrom = &metadata,
                               .flush = true};
    OwnedFile opened;
    const bool complete = WriteBlocks(temporary, list, options, &opened);
    std::optional<TemporaryFile> written = AdoptTemporaryFile(temporary, std::move(opened));
    if (!written) {
        return FileOutcome::WriteFailure;
    }
    if (!complete || !FlushFolder(folder)) {
        DiscardTemporaryFile(*written);
        return FileOutcome::WriteFailure;
    }
    return SwapIn(folder, selected, *written, read, metadata, kept, lease == Lease::Taken);
}

} // namespace

bool StaysInFolder(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0;
}

FileOutcome RewriteFile(FolderHandle folder, CipherKey key, const char* name) {
    if (!StaysInFolder(name)) {
        return FileOutcome::ReadFailure;
    }
    BlockList list;
    FileEntry read;
    FileMetadata metadata;
    OwnedFile kept;
    if (!ReadBlocks({folder, name}, list, &read, &metadata, &kept)) {
        return FileOutcome::ReadFailure;
    }
    const std::string temporaryName = TemporaryName(name);
    return RewriteKeptFile(folder, key, name, temporaryName.c_str(), list, read, metadata, kept);
}

} // namespace corvane
