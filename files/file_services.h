// File services: the few file system calls the program makes, over POSIX.
//
// Every call reports a FileResult (file_result.h): the call, and the errno it failed with.
// A call that gives a handle, which may be InvalidFileHandle, gives its result beside it
// to a caller that asks. Each call passes through the fault seam (file_fault_seam.h)
// first, so tests can make any one of them fail.
#pragma once

#include "files/file_result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane {

// A directory slot: up to 260 characters and a NUL.
constexpr std::size_t DirectorySlotSize = 261;

using FileHandle = int;
constexpr FileHandle InvalidFileHandle = -1;

// An open folder: calls that name a file in it reach that folder whatever its path comes
// to name later (renamed, moved, swapped for a symbolic link).
using FolderHandle = int;
constexpr FolderHandle InvalidFolderHandle = -1;
// Not a handle: the name is a path, resolved against the current directory.
constexpr FolderHandle CurrentFolder = -100;

// A file named in an open folder, or by a path. The fault seam sees the folder's path
// joined with the name.
struct FileAt {
    FileAt(const char* path) : name(path) {}
    FileAt(FolderHandle in, const char* nameInFolder) : folder(in), name(nameInFolder) {}
    FolderHandle folder = CurrentFolder;
    const char* name;
};

enum class FileAccess { Read, Write };

enum class FileDisposition {
    OpenExisting, // fails when nothing bears the name
    CreateNew,    // fails when anything bears the name
    CreateAlways, // creates the file, or empties an existing regular file; Write only
};

// Who may read a file the services create.
enum class CreatePermissions {
    Default,   // 0666 less the umask, as any program creates its files
    OwnerOnly, // 0600: nobody else can read it while it is being filled
};

// What a directory entry says of a file; the entry itself, never the target of a link.
struct FileEntry {
    std::uint64_t size = 0;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0; // permission bits only (07777)
    uid_t owner = 0;
    gid_t group = 0;
    std::int64_t changed = 0;  // last change of content or metadata, in ns since the epoch
    std::int64_t modified = 0; // last change of content, in ns since the epoch
};

// Reads the process's current directory into a 261-byte slot. A directory that does not
// fit is a failure and leaves an empty text, never a truncated path.
FileResult GetCurrentDirectory(char (&slot)[DirectorySlotSize]);
FileResult SetCurrentDirectory(const char* directory);

// Opens a folder for the calls below, never through a symbolic link at its last name.
// The services remember its path for the fault seam until it is closed. `result`, when
// given, receives how the open went.
FolderHandle OpenFolder(const char* path, FileResult* result = nullptr);
// A second handle on the same open folder, which lives until it is closed itself.
FolderHandle DuplicateFolder(FolderHandle folder, FileResult* result = nullptr);
FileResult CloseFolder(FolderHandle folder);

// Looks the entry up without following a symbolic link at the name.
FileResult LookupFile(FileAt file, FileEntry& entry);

// Opens or creates a regular file for this holder alone: while it is open through the
// services it cannot be opened through them again, and an exclusive lock keeps other
// processes that lock out too, where the file system offers locks. A symbolic link at
// the name is never followed, and anything but a regular file is refused without
// blocking (a FIFO, a device): EISDIR for a folder, EINVAL for the rest. A file held
// here already, or locked by another process, fails with EBUSY. `result`, when given,
// receives how the open went, and `opened` what the open file is, as InspectFile would
// give it right after the open: the look the open takes anyway serves its caller too. A
// fault of the seam on Inspect fails that look, and with it the open.
FileHandle OpenFile(FileAt file, FileAccess access, FileDisposition disposition,
                    CreatePermissions permissions = CreatePermissions::Default,
                    FileResult* result = nullptr, FileEntry* opened = nullptr);

// The path a handle of the services was opened with; empty for any other handle. A copy:
// another thread may close its own handles meanwhile.
std::string OpenedPath(FileHandle handle);

// What the open file is now (fstat); used to compare with an earlier lookup.
FileResult InspectFile(FileHandle handle, FileEntry& entry);

// Transfers the whole buffer, looping over partial transfers and interrupted calls.
// A read that meets the end of the file before the buffer is full fails with ENODATA, a
// write that moves nothing with ENOSPC.
FileResult ReadFile(FileHandle handle, void* buffer, std::size_t count);
FileResult WriteFile(FileHandle handle, const void* bytes, std::size_t count);

// Succeeds when the read position is at the end of the file: no byte remains to be read.
// Fails with EFBIG where one does: the file goes on past what the caller took for its end.
FileResult AtEndOfFile(FileHandle handle);
// The same at `end`, for a caller that knows where it has read to: one call fewer.
FileResult AtEndOfFile(FileHandle handle, std::uint64_t end);

// Writes the file's content and metadata to the device. A file system that offers no
// flush has nothing to write: that is success.
FileResult FlushFile(FileHandle handle);

// Sets the file's modification time to now, so that programs watching its folder (a file
// manager) look at the file again.
FileResult MarkFileChanged(FileHandle handle);

// As MarkFileChanged, for the file that bears the name now: never the target of a link.
FileResult MarkFileChanged(FileAt file);

FileResult CloseFile(FileHandle handle);

FileResult DeleteFile(FileAt file);

// Gives the file at `from` the name `to`; never replaces a file that bears `to`, except
// one created in a short window on a file system without no-replace renames and hard
// links (exFAT, FAT).
FileResult RenameFile(FileAt from, FileAt to);

// Swaps two names in one step, so that neither is ever missing. Where the file system
// cannot, or may not truly (any FUSE mount), fails with EINVAL, ENOTSUP or ENOSYS and
// changes nothing.
FileResult ExchangeFiles(FileAt first, FileAt second);

// Gives the file at `from` the name `to`, in one step, replacing what bore `to`: the
// entry, never the target of a link or the content of another name of the same file.
FileResult ReplaceFile(FileAt from, FileAt to);

// Succeeds when the process may write the file or directory at `path` (access with W_OK):
// what a chooser asks before it offers a file to be rewritten in place, with
// OwnerMayWrite. Root may write any but one on a read-only mount or an immutable one.
FileResult MayWrite(const char* path);

// Succeeds when the mode of the file at `path`, through a symbolic link, lets its owner
// write it (S_IWUSR): a file its owner may not write is read-only to whoever runs the
// program, root included, whom MayWrite lets write it. Fails with EACCES when the bit is
// clear.
FileResult OwnerMayWrite(const char* path);

// The names an open folder lists, as the file system keeps them, without "." and "..".
// On a file system that ignores case a name that reaches a file may differ from the
// listed one: this is how the two are told apart.
FileResult ListFolder(FolderHandle folder, std::vector<std::string>& names);

// Writes an open folder's entries to the device, so that creations, deletions and renames
// in it survive a crash; success where the file system offers no flush.
FileResult FlushFolder(FolderHandle folder);

// Writes everything unwritten on the folder's file system to the device (syncfs), the
// files of other programs too. Fails when writing back any file of it failed since the
// folder was opened; which one, it cannot say.
FileResult FlushFileSystem(FolderHandle folder);

} // namespace corvane
