#include "transform/file_rewrite.h"

#include "files/file_leases.h"
#include "files/file_metadata.h"
#include "files/owned_file.h"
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
    if (const FileResult found = LookupFile(file, now); !found) {
        return found.error == ENOENT;
    }
    return now.device != created.device || now.inode != created.inode;
}

// What a name holds, as far as this rewrite can tell.
enum class Bears { NewFile, Original, Other, Nothing, Unknown };

Bears WhatBears(FileAt file, const FileEntry& created, const FileEntry& read) {
    FileEntry now;
    if (const FileResult found = LookupFile(file, now); !found) {
        return found.error == ENOENT ? Bears::Nothing : Bears::Unknown;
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

} // namespace

bool StaysInFolder(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0;
}

namespace {

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// BeginRewrite but for letting go of a file refused on the way.
FileRewrite BeginKeptRewrite(FolderHandle folder, CipherKey key, const char* name, BlockList& list,
                             const OwnerRights& rights) {
    FileRewrite rewrite;
    rewrite.name = name;
    if (!StaysInFolder(name)) {
        rewrite.outcome = FileOutcome::ReadFailure;
        return rewrite;
    }
    if (const FileResult read =
            ReadBlocks({folder, name}, list, &rewrite.read, &rewrite.metadata, &rewrite.kept);
        !read) {
        rewrite.outOfDescriptors = OutOfDescriptors(read.error);
        rewrite.outcome = FileOutcome::ReadFailure;
        return rewrite;
    }
    // Replacing a file that has other names would leave those names on the old content.
    if (rewrite.read.links != 1) {
        rewrite.outcome = FileOutcome::ReadFailure;
        return rewrite;
    }
    // A new file that could not keep the owner or group would hand the file, and any
    // set-user-id bit on it, to this process: refused before anything is written.
    if (!MayKeepOwnerAndGroup(rewrite.read, rights)) {
        rewrite.outcome = FileOutcome::WriteFailure;
        return rewrite;
    }
    // A process that has the file open for writing could write to it after the swap, into a
    // file that no longer bears the name: the file is refused, as one in use. One that only
    // reads it reads the old content, which stays whole until the delete.
    const Lease lease = LeaseFile(rewrite.kept.get());
    if (lease == Lease::InUse) {
        rewrite.outcome = FileOutcome::ReadFailure;
        return rewrite;
    }
    rewrite.leased = lease == Lease::Taken;
    list = TransformBlocks(std::move(list), key);
    const std::string temporaryName = TemporaryName(name);
    const FileAt temporary{folder, temporaryName.c_str()};
    // Never over an existing file of that name, which may be the user's own; readable by
    // nobody else until it has the selected file's owner, mode, ACL and attributes.
    const WriteOptions options{.disposition = FileDisposition::CreateNew,
                               .permissions = CreatePermissions::OwnerOnly,
                               .ownerAndModeFrom = &rewrite.read,
                               .metadataFrom = &rewrite.metadata};
    OwnedFile opened;
    FileEntry made;
    const FileResult complete = WriteBlocks(temporary, list, options, &opened, &made);
    const bool outOfDescriptors = !opened.valid() && OutOfDescriptors(complete.error);
    rewrite.written = AdoptTemporaryFile(temporary, std::move(opened), made);
    if (!rewrite.written) {
        rewrite.outOfDescriptors = outOfDescriptors;
        rewrite.outcome = FileOutcome::WriteFailure;
        return rewrite;
    }
    if (!complete) {
        AbandonRewrite(rewrite, FileOutcome::WriteFailure);
        return rewrite;
    }
    rewrite.size = list.size() * sizeof(Block);
    return rewrite;
}

} // namespace

FileRewrite BeginRewrite(FolderHandle folder, CipherKey key, const char* name, BlockList& buffer,
                         const OwnerRights& rights) {
    FileRewrite rewrite = BeginKeptRewrite(folder, key, name, buffer, rights);
    // A file refused is let go at once: another program that opens it waits for its lease
    // and lock to go, and need not wait for the rest of the group.
    if (rewrite.outcome) {
        rewrite.kept.Close();
    }
    return rewrite;
}

bool AwaitsFlush(const FileRewrite& rewrite) {
    return !rewrite.outcome && rewrite.written && !rewrite.swapped;
}

void FlushNewFile(FileRewrite& rewrite) {
    if (!FlushFile(rewrite.written->file.get())) {
        AbandonRewrite(rewrite, FileOutcome::WriteFailure);
    }
}

void AbandonRewrite(FileRewrite& rewrite, FileOutcome outcome) {
    if (rewrite.written) {
        DiscardTemporaryFile(*rewrite.written);
    }
    // Another program that opens the file waits for its lease to go: it goes now, not
    // with the rest of the group.
    rewrite.kept.Close();
    rewrite.outcome = outcome;
}

namespace {

// The new file bears the selected name after the swap, and what was read the temporary
// one. A change made since goes back under its name, with the new file beside it again:
// also one of the ACL or the attributes, which leaves the mode and times as they were
// once the swap has moved the change time. False, with the outcome decided, when the
// names no longer hold what the swap left.
bool StillSwapped(FileRewrite& rewrite) {
    const FileAt selected{rewrite.written->folder, rewrite.name.c_str()};
    const FileAt temporary = rewrite.written->At();
    const FileEntry& read = rewrite.read;
    const FileEntry& created = rewrite.written->made;
    const bool opened = rewrite.leased && !LeaseUnbroken(rewrite.kept.get());
    if (opened || !Unchanged(temporary, read, false) ||
        !KeepsAccess(rewrite.kept.get(), rewrite.metadata) ||
        WhatBears(selected, created, read) != Bears::NewFile) {
        const bool back = PutBack(selected, temporary, read, created);
        if (back && opened) {
            AbandonRewrite(rewrite, FileOutcome::ReadFailure);
            return false;
        }
        rewrite.outcome = OutcomeByNames(selected, temporary, read, created, !back);
        return false;
    }
    return true;
}

// The new file, complete under the temporary name, swaps names with the selected file in
// one step, so that the selected name is never missing and a crash at any point leaves the
// content whole under one of the two names. Both names are checked on both sides of the
// swap: the file that was read is removed only once it is seen, untouched, under the
// temporary name, with the new file under the selected name.
void SwapInKeptFile(FolderHandle folder, FileRewrite& rewrite) {
    TemporaryFile& written = *rewrite.written;
    const FileAt selected{folder, rewrite.name.c_str()};
    const FileAt temporary = written.At();
    const FileEntry& read = rewrite.read;
    const FileEntry& created = written.made;
    // Someone opened the file meanwhile: it stays as it is, for them.
    if (rewrite.leased && !LeaseUnbroken(rewrite.kept.get())) {
        AbandonRewrite(rewrite, FileOutcome::ReadFailure);
        return;
    }
    // A file that changed since it was read holds content the new file lacks: it stays,
    // beside the complete new file, as after any refused delete.
    if (!Unchanged(selected, read, true)) {
        rewrite.outcome = OutcomeByNames(selected, temporary, read, created, false);
        return;
    }
    // Another program may have moved the new file away and put a file of its own under
    // the temporary name: that one must never take the selected name.
    const Bears ready = WhatBears(temporary, created, read);
    if (ready != Bears::NewFile) {
        rewrite.outcome =
            ready == Bears::Unknown ? FileOutcome::DeleteFailure : FileOutcome::ReadFailure;
        return;
    }
    const ExchangeResult exchanged = ExchangeNames(selected, written);
    if (exchanged == ExchangeResult::Failed) {
        rewrite.outcome = OutcomeByNames(selected, temporary, read, created, false);
        return;
    }
    if (exchanged == ExchangeResult::Unsupported) {
        const MoveResult moved = MoveIntoName(selected, written);
        rewrite.moved = moved == MoveResult::Moved;
        rewrite.outcome = OutcomeOfMove(moved);
        return;
    }
    rewrite.swapped = StillSwapped(rewrite);
}

} // namespace

void SwapInNewFile(FolderHandle folder, FileRewrite& rewrite) {
    if (rewrite.outcome) {
        return;
    }
    SwapInKeptFile(folder, rewrite);
    // Decided without a delete: the file that was read is let go at once, as above.
    if (rewrite.outcome) {
        rewrite.kept.Close();
    }
}

void DeleteOriginal(FileRewrite& rewrite, bool lookAgain) {
    if (rewrite.outcome || !rewrite.swapped) {
        return;
    }
    // Another program may have saved over the name, or changed the original, since the
    // swap was checked: the original then stays beside, and the line says what the names
    // hold.
    if (lookAgain && !StillSwapped(rewrite)) {
        rewrite.kept.Close();
        return;
    }
    const FolderHandle folder = rewrite.written->folder;
    const FileAt selected{folder, rewrite.name.c_str()};
    const FileAt temporary = rewrite.written->At();
    const FileEntry& created = rewrite.written->made;
    // What was read stays open through its delete: the close that frees its blocks comes
    // in ReleaseRewrite, after the group's turn, and the next file's swap need not wait
    // for it. It bears no name by then, so no other program can open it meanwhile.
    if (!DeleteFile(temporary)) {
        // Names swapped back are what the delete-failure line says.
        const bool back = PutBack(selected, temporary, rewrite.read, created);
        rewrite.outcome = OutcomeByNames(selected, temporary, rewrite.read, created, !back);
        return;
    }
    rewrite.deleted = true;
}

void TellViews(FileRewrite& rewrite, const FolderViews& views) {
    if (!(rewrite.deleted || rewrite.moved) || !rewrite.written || !rewrite.written->file.valid()) {
        return;
    }
    // A file manager watching the folder sees the swap as two renames, the name's first,
    // and may go on showing the original's details, or nothing, under the name: a change
    // of the new file makes it look at that name again, and finding no thumbnail in the
    // cache it asks for the new content's. Nothing depends on either.
    views.ForgetThumbnails(rewrite.name);
    MarkFileChanged(rewrite.written->file.get());
}

void UndoSwap(FileRewrite& rewrite) {
    if (rewrite.outcome || !rewrite.swapped) {
        return;
    }
    const FileAt selected{rewrite.written->folder, rewrite.name.c_str()};
    const FileAt temporary = rewrite.written->At();
    const FileEntry& created = rewrite.written->made;
    const bool back = PutBack(selected, temporary, rewrite.read, created);
    rewrite.outcome = OutcomeByNames(selected, temporary, rewrite.read, created, !back);
    rewrite.kept.Close();
}

FileOutcome FinishRewrite(FileRewrite& rewrite) {
    if (!rewrite.outcome) {
        const FileAt selected{rewrite.written->folder, rewrite.name.c_str()};
        rewrite.outcome = rewrite.deleted && TakenByAnother(selected, rewrite.written->made)
                              ? FileOutcome::ReadFailure
                              : FileOutcome::Success;
    }
    return *rewrite.outcome;
}

void ReleaseRewrite(FileRewrite& rewrite) {
    if (rewrite.written) {
        rewrite.written->file.Close();
    }
    rewrite.kept.Close();
}

void TellViewsAgain(const FileRewrite& rewrite, const FolderViews& views) {
    if (!(rewrite.deleted || rewrite.moved) || !rewrite.written) {
        return;
    }
    // A thumbnailer may have pictured the original in the instant it bore the temporary
    // name, and a file manager may have moved that picture onto the name since, along the
    // swap's renames: it goes again. Closed by now, the file is marked by name, once the
    // name is seen to bear it still, so that a file another program put there since is
    // left alone. Nothing depends on either.
    views.ForgetThumbnails(rewrite.name);
    const FileAt selected{rewrite.written->folder, rewrite.name.c_str()};
    if (StillNames(selected, rewrite.written->made)) {
        MarkFileChanged(selected);
    }
}

} // namespace corvane
