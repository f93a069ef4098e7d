#include "files/file_services.h"

#include "files/file_fault_seam.h"
#include "files/file_system_facts.h"
#include "files/file_system_types.h"
#include "files/open_registry.h"
#include "files/seam_checks.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvane {

static_assert(CurrentFolder == AT_FDCWD);

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileEntry EntryFrom(const struct stat& status) {
    FileEntry entry;
    entry.size = static_cast<std::uint64_t>(status.st_size);
    entry.regular = S_ISREG(status.st_mode);
    entry.device = status.st_dev;
    entry.inode = status.st_ino;
    entry.links = status.st_nlink;
    entry.mode = status.st_mode & 07777;
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    entry.changed = Nanoseconds(status.st_ctim);
    entry.modified = Nanoseconds(status.st_mtim);
    return entry;
}

// The result of a system call just made: its errno, read at once, when it failed.
FileResult Made(FileCall call, bool succeeded) {
    return succeeded ? FileResult::Done(call) : FileResult::Failed(call, errno);
}

// Closes a descriptor that must not be handed out; `made` says why.
FileHandle Abandon(int descriptor, int error, FileResult& made) {
    open_registry::Release(descriptor);
    ::close(descriptor);
    made = FileResult::Failed(FileCall::Open, error);
    return InvalidFileHandle;
}

// The lock keeps out other processes that lock too. A file system that offers no locks
// (ENOLCK, ENOTSUP, EINVAL: some network and FUSE mounts) leaves that to the registry of
// this process alone. Gives the errno to refuse the file with, or 0.
int LockForThisHolder(int descriptor, const char* path) {
    int error = seam::FaultOnPart(FileCall::Lock, path);
    if (error == 0) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        error = errno;
    }
    if (error == EWOULDBLOCK) {
        return EBUSY;
    }
    return error == ENOLCK || error == ENOTSUP || error == EINVAL ? 0 : error;
}

// A flush that the file system does not offer (EINVAL, ENOTSUP) leaves nothing unwritten
// that a flush could write; an I/O error, a full device or quota is a failure.
FileResult Flushed(FileCall call, int fault, int descriptor) {
    int error = fault;
    if (error == 0) {
        if (::fsync(descriptor) == 0) {
            return FileResult::Done(call);
        }
        error = errno;
    }
    return error == EINVAL || error == ENOTSUP ? FileResult::Done(call)
                                               : FileResult::Failed(call, error);
}

// On a file system without hard links either (exFAT, FAT): renames plainly once nothing
// bears `to`. A file that another program creates under `to` between the lookup and the
// rename is replaced; no call closes that window there.
FileResult RenameIfFree(const FileAt& from, const FileAt& to) {
    struct stat status = {};
    if (::fstatat(to.folder, to.name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return FileResult::Failed(FileCall::Rename, EEXIST);
    }
    if (errno != ENOENT) {
        return FileResult::Failed(FileCall::Rename, errno);
    }
    return Made(FileCall::Rename, ::renameat(from.folder, from.name, to.folder, to.name) == 0);
}

// Repeats `step` (a read or write of the bytes after the first `done`) until `count` have
// gone, through interruptions. A step that moves nothing fails with `stalled`.
template <typename Step>
FileResult MoveAll(FileCall call, std::size_t count, int stalled, Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileResult::Failed(call, errno);
        }
        if (moved == 0) {
            return FileResult::Failed(call, stalled);
        }
        done += static_cast<std::size_t>(moved);
    }
    return FileResult::Done(call);
}

// Whether the file holds no byte at `position`: EFBIG where it does.
FileResult NothingAt(FileHandle handle, off_t position) {
    constexpr FileCall call = FileCall::AtEnd;
    unsigned char probe = 0;
    for (;;) {
        const ssize_t got = ::pread(handle, &probe, 1, position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return FileResult::Failed(call, errno);
        }
        return got == 0 ? FileResult::Done(call) : FileResult::Failed(call, EFBIG);
    }
}

} // namespace

std::string OpenedPath(FileHandle handle) {
    return open_registry::PathOf(handle);
}

FileResult GetCurrentDirectory(char (&slot)[DirectorySlotSize]) {
    constexpr FileCall call = FileCall::GetCurrentDirectory;
    slot[0] = '\0';
    if (const int fault = SeamFault(call, "")) {
        return FileResult::Failed(call, fault);
    }
    if (::getcwd(slot, DirectorySlotSize) == nullptr) {
        const FileResult failed = FileResult::Failed(call, errno);
        slot[0] = '\0';
        return failed;
    }
    return FileResult::Done(call);
}

FileResult SetCurrentDirectory(const char* directory) {
    constexpr FileCall call = FileCall::SetCurrentDirectory;
    if (const int fault = SeamFault(call, directory)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::chdir(directory) == 0);
}

FolderHandle OpenFolder(const char* path, FileResult* result) {
    constexpr FileCall call = FileCall::OpenFolder;
    FileResult ignored = FileResult::Done(call);
    FileResult& made = result != nullptr ? *result : ignored;
    if (const int fault = SeamFault(call, path)) {
        made = FileResult::Failed(call, fault);
        return InvalidFolderHandle;
    }
    // Read access, not a bare path handle: flushing the folder needs it.
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    made = Made(call, descriptor >= 0);
    if (descriptor < 0) {
        return InvalidFolderHandle;
    }
    open_registry::RecordFolder(descriptor, path);
    return descriptor;
}

FolderHandle DuplicateFolder(FolderHandle folder, FileResult* result) {
    constexpr FileCall call = FileCall::OpenFolder;
    FileResult ignored = FileResult::Done(call);
    FileResult& made = result != nullptr ? *result : ignored;
    const std::string path = open_registry::FolderPathOf(folder);
    if (const int fault = SeamFault(call, path.c_str())) {
        made = FileResult::Failed(call, fault);
        return InvalidFolderHandle;
    }
    const int descriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    made = Made(call, descriptor >= 0);
    if (descriptor < 0) {
        return InvalidFolderHandle;
    }
    open_registry::RecordFolder(descriptor, path.c_str());
    return descriptor;
}

FileResult CloseFolder(FolderHandle folder) {
    constexpr FileCall call = FileCall::Close;
    const int fault = SeamFaultOnFolder(call, folder);
    open_registry::ReleaseFolder(folder);
    const FileResult closed = Made(call, ::close(folder) == 0);
    return fault != 0 ? FileResult::Failed(call, fault) : closed;
}

FileResult LookupFile(FileAt file, FileEntry& entry) {
    constexpr FileCall call = FileCall::Lookup;
    if (const int fault = SeamFault(call, file)) {
        return FileResult::Failed(call, fault);
    }
    struct stat status = {};
    if (::fstatat(file.folder, file.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return FileResult::Failed(call, errno);
    }
    entry = EntryFrom(status);
    return FileResult::Done(call);
}

FileHandle OpenFile(FileAt file, FileAccess access, FileDisposition disposition,
                    CreatePermissions permissions, FileResult* result, FileEntry* opened) {
    constexpr FileCall call = FileCall::Open;
    FileResult ignored = FileResult::Done(call);
    FileResult& made = result != nullptr ? *result : ignored;
    const std::string path = open_registry::PathOf(file);
    if (const int fault = SeamFault(call, path.c_str())) {
        made = FileResult::Failed(call, fault);
        return InvalidFileHandle;
    }
    // Emptying a file takes write access: refuse before anything is created.
    if (access == FileAccess::Read && disposition == FileDisposition::CreateAlways) {
        made = FileResult::Failed(call, EINVAL);
        return InvalidFileHandle;
    }
    // O_NONBLOCK keeps a FIFO or a device from blocking the open; O_NOFOLLOW refuses a
    // symbolic link at the name. The file is emptied only once it is ours alone, so a
    // file that another holder has open is never truncated under it. An exclusive
    // creation opens nothing that was there: the file is a new regular one, which needs
    // no O_NONBLOCK, nor a call to clear it again.
    const bool created = disposition == FileDisposition::CreateNew;
    int flags = O_CLOEXEC | O_NOFOLLOW | (created ? 0 : O_NONBLOCK);
    flags |= access == FileAccess::Read ? O_RDONLY : O_WRONLY;
    if (disposition == FileDisposition::CreateNew) {
        flags |= O_CREAT | O_EXCL;
    } else if (disposition == FileDisposition::CreateAlways) {
        flags |= O_CREAT;
    }
    const mode_t mode = permissions == CreatePermissions::OwnerOnly ? 0600 : 0666;
    const int descriptor = ::openat(file.folder, file.name, flags, mode);
    made = Made(call, descriptor >= 0);
    if (descriptor < 0) {
        return InvalidFileHandle;
    }
    struct stat status = {};
    if (const int fault = seam::Active() ? seam::FaultOnPart(FileCall::Inspect, path.c_str()) : 0) {
        return Abandon(descriptor, fault, made);
    }
    if (::fstat(descriptor, &status) != 0) {
        return Abandon(descriptor, errno, made);
    }
    if (!S_ISREG(status.st_mode)) {
        return Abandon(descriptor, S_ISDIR(status.st_mode) ? EISDIR : EINVAL, made);
    }
    if (!open_registry::Claim(descriptor, path.c_str(), status)) {
        return Abandon(descriptor, EBUSY, made);
    }
    if (const int refused = LockForThisHolder(descriptor, path.c_str())) {
        return Abandon(descriptor, refused, made);
    }
    if (disposition == FileDisposition::CreateAlways && ::ftruncate(descriptor, 0) != 0) {
        return Abandon(descriptor, errno, made);
    }
    // F_SETFL sets only the status flags, of which the open asked for O_NONBLOCK alone.
    if (!created && ::fcntl(descriptor, F_SETFL, 0) != 0) {
        return Abandon(descriptor, errno, made);
    }
    if (opened != nullptr) {
        *opened = EntryFrom(status);
    }
    return descriptor;
}

FileResult InspectFile(FileHandle handle, FileEntry& entry) {
    constexpr FileCall call = FileCall::Inspect;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    struct stat status = {};
    if (::fstat(handle, &status) != 0) {
        return FileResult::Failed(call, errno);
    }
    entry = EntryFrom(status);
    return FileResult::Done(call);
}

FileResult ReadFile(FileHandle handle, void* buffer, std::size_t count) {
    constexpr FileCall call = FileCall::Read;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    // A read of nothing: the file ended before the buffer was full.
    return MoveAll(call, count, ENODATA,
                   [&](std::size_t done) { return ::read(handle, bytes + done, count - done); });
}

FileResult WriteFile(FileHandle handle, const void* bytes, std::size_t count) {
    constexpr FileCall call = FileCall::Write;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    const auto* from = static_cast<const unsigned char*>(bytes);
    return MoveAll(call, count, ENOSPC,
                   [&](std::size_t done) { return ::write(handle, from + done, count - done); });
}

FileResult AtEndOfFile(FileHandle handle) {
    constexpr FileCall call = FileCall::AtEnd;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    // Probes at the read position without moving it, so a caller may go on reading.
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) {
        return FileResult::Failed(call, errno);
    }
    return NothingAt(handle, position);
}

FileResult AtEndOfFile(FileHandle handle, std::uint64_t end) {
    constexpr FileCall call = FileCall::AtEnd;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    if (end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return FileResult::Failed(call, EOVERFLOW);
    }
    return NothingAt(handle, static_cast<off_t>(end));
}

FileResult FlushFile(FileHandle handle) {
    constexpr FileCall call = FileCall::FlushFile;
    return Flushed(call, SeamFault(call, handle), handle);
}

// The access time as it is, the modification time now: what a mark of a file sets.
constexpr struct timespec ModifiedNow[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                            {.tv_sec = 0, .tv_nsec = UTIME_NOW}};

FileResult MarkFileChanged(FileHandle handle) {
    constexpr FileCall call = FileCall::MarkChanged;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::futimens(handle, ModifiedNow) == 0);
}

FileResult MarkFileChanged(FileAt file) {
    constexpr FileCall call = FileCall::MarkChanged;
    if (const int fault = SeamFault(call, file)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::utimensat(file.folder, file.name, ModifiedNow, AT_SYMLINK_NOFOLLOW) == 0);
}

FileResult CloseFile(FileHandle handle) {
    constexpr FileCall call = FileCall::Close;
    const int fault = SeamFault(call, handle);
    // The handle is given up either way: a failed close must not leave it claimed.
    open_registry::Release(handle);
    const FileResult closed = Made(call, ::close(handle) == 0);
    return fault != 0 ? FileResult::Failed(call, fault) : closed;
}

FileResult DeleteFile(FileAt file) {
    constexpr FileCall call = FileCall::Delete;
    if (const int fault = SeamFault(call, file)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::unlinkat(file.folder, file.name, 0) == 0);
}

FileResult RenameFile(FileAt from, FileAt to) {
    constexpr FileCall call = FileCall::Rename;
    int error = SeamFault(call, from);
    if (error == 0) {
        if (::renameat2(from.folder, from.name, to.folder, to.name, RENAME_NOREPLACE) == 0) {
            return FileResult::Done(call);
        }
        error = errno;
    }
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
        return FileResult::Failed(call, error);
    }
    // A file system without the flag: a hard link never replaces either.
    error =
        seam::Active() ? seam::FaultOnPart(FileCall::Link, open_registry::PathOf(from).c_str()) : 0;
    if (error == 0 && ::linkat(from.folder, from.name, to.folder, to.name, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EPERM) {
            return FileResult::Failed(call, error);
        }
        return RenameIfFree(from, to);
    }
    if (::unlinkat(from.folder, from.name, 0) != 0) {
        const FileResult failed = FileResult::Failed(call, errno);
        ::unlinkat(to.folder, to.name, 0);
        return failed;
    }
    return FileResult::Done(call);
}

// libfuse 3 hands the swap flag to daemons written before there was one, and some take it
// for a plain rename: exFAT's 1.4 puts the first file over the second, and aborts, taking
// the mount with it, where the second is open. The kernel refuses the flag for libfuse 2
// daemons; for any FUSE mount the program refuses it itself.
FileResult ExchangeFiles(FileAt first, FileAt second) {
    constexpr FileCall call = FileCall::Exchange;
    if (const int fault = SeamFault(call, first)) {
        return FileResult::Failed(call, fault);
    }
    if (OnFuseMount(first)) {
        return FileResult::Failed(call, EINVAL);
    }
    return Made(call, ::renameat2(first.folder, first.name, second.folder, second.name,
                                  RENAME_EXCHANGE) == 0);
}

FileResult ReplaceFile(FileAt from, FileAt to) {
    constexpr FileCall call = FileCall::Replace;
    if (const int fault = SeamFault(call, from)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::renameat2(from.folder, from.name, to.folder, to.name, 0) == 0);
}

FileResult MayWrite(const char* path) {
    constexpr FileCall call = FileCall::WriteAccess;
    if (const int fault = SeamFault(call, path)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::access(path, W_OK) == 0);
}

FileResult OwnerMayWrite(const char* path) {
    constexpr FileCall call = FileCall::OwnerWriteAccess;
    if (const int fault = SeamFault(call, path)) {
        return FileResult::Failed(call, fault);
    }
    struct stat status = {};
    if (::stat(path, &status) != 0) {
        return FileResult::Failed(call, errno);
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        return FileResult::Failed(call, EACCES);
    }
    return FileResult::Done(call);
}

FileResult ListFolder(FolderHandle folder, std::vector<std::string>& names) {
    constexpr FileCall call = FileCall::ListFolder;
    names.clear();
    if (const int fault = SeamFaultOnFolder(call, folder)) {
        return FileResult::Failed(call, fault);
    }
    // A descriptor of its own: the listing closes it, and the folder's stays held.
    const int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return FileResult::Failed(call, errno);
    }
    DIR* listing = ::fdopendir(descriptor);
    if (listing == nullptr) {
        const FileResult failed = FileResult::Failed(call, errno);
        ::close(descriptor);
        return failed;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    return error == 0 ? FileResult::Done(call) : FileResult::Failed(call, error);
}

FileResult FlushFolder(FolderHandle folder) {
    constexpr FileCall call = FileCall::FlushDirectory;
    return Flushed(call, SeamFaultOnFolder(call, folder), folder);
}

FileResult FlushFileSystem(FolderHandle folder) {
    constexpr FileCall call = FileCall::FlushFileSystem;
    if (const int fault = SeamFaultOnFolder(call, folder)) {
        return FileResult::Failed(call, fault);
    }
    return Made(call, ::syncfs(folder) == 0);
}

} // namespace corvane
