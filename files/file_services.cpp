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

// Closes a descriptor that must not be handed out, keeping the errno that explains why.
FileHandle Abandon(int descriptor, int error) {
    open_registry::Release(descriptor);
    ::close(descriptor);
    errno = error;
    return InvalidFileHandle;
}

// The lock keeps out other processes that lock too. A file system that offers no locks
// (ENOLCK, ENOTSUP, EINVAL: some network and FUSE mounts) leaves that to the registry of
// this process alone.
bool LockForThisHolder(int descriptor, const char* path) {
    const int fault = seam::FaultOnPart(FileCall::Lock, path);
    if (fault == 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (fault != 0) {
        errno = fault;
    }
    if (errno == EWOULDBLOCK) {
        errno = EBUSY;
        return false;
    }
    return errno == ENOLCK || errno == ENOTSUP || errno == EINVAL;
}

// A flush that the file system does not offer (EINVAL, ENOTSUP) leaves nothing unwritten
// that a flush could write; an I/O error, a full device or quota is a failure.
bool Flushed(bool seamFailed, int descriptor) {
    if (!seamFailed && ::fsync(descriptor) == 0) {
        return true;
    }
    return errno == EINVAL || errno == ENOTSUP;
}

// On a file system without hard links either (exFAT, FAT): renames plainly once nothing
// bears `to`. A file that another program creates under `to` between the lookup and the
// rename is replaced; no call closes that window there.
bool RenameIfFree(const FileAt& from, const FileAt& to) {
    struct stat status = {};
    if (::fstatat(to.folder, to.name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        return false;
    }
    return ::renameat(from.folder, from.name, to.folder, to.name) == 0;
}

// Repeats `step` (a read or write of the bytes after the first `done`) until `count` have
// gone, through interruptions. A step that moves nothing fails with `stalled` as errno.
template <typename Step> bool MoveAll(std::size_t count, int stalled, Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (moved == 0) {
            errno = stalled;
            return false;
        }
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

} // namespace

std::string OpenedPath(FileHandle handle) {
    return open_registry::PathOf(handle);
}

bool GetCurrentDirectory(char (&slot)[DirectorySlotSize]) {
    slot[0] = '\0';
    if (SeamFails(FileCall::GetCurrentDirectory, "")) {
        return false;
    }
    if (::getcwd(slot, DirectorySlotSize) == nullptr) {
        slot[0] = '\0';
        return false;
    }
    return true;
}

bool SetCurrentDirectory(const char* directory) {
    if (SeamFails(FileCall::SetCurrentDirectory, directory)) {
        return false;
    }
    return ::chdir(directory) == 0;
}

FolderHandle OpenFolder(const char* path) {
    if (SeamFails(FileCall::OpenFolder, path)) {
        return InvalidFolderHandle;
    }
    // Read access, not a bare path handle: flushing the folder needs it.
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return InvalidFolderHandle;
    }
    open_registry::RecordFolder(descriptor, path);
    return descriptor;
}

FolderHandle DuplicateFolder(FolderHandle folder) {
    const std::string path = open_registry::FolderPathOf(folder);
    if (SeamFails(FileCall::OpenFolder, path.c_str())) {
        return InvalidFolderHandle;
    }
    const int descriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        return InvalidFolderHandle;
    }
    open_registry::RecordFolder(descriptor, path.c_str());
    return descriptor;
}

bool CloseFolder(FolderHandle folder) {
    const bool seamFailed = SeamFailsOnFolder(FileCall::Close, folder);
    open_registry::ReleaseFolder(folder);
    const int result = ::close(folder);
    return !seamFailed && result == 0;
}

bool LookupFile(FileAt file, FileEntry& entry) {
    if (SeamFails(FileCall::Lookup, file)) {
        return false;
    }
    struct stat status = {};
    if (::fstatat(file.folder, file.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    entry = EntryFrom(status);
    return true;
}

FileHandle OpenFile(FileAt file, FileAccess access, FileDisposition disposition,
                    CreatePermissions permissions) {
    const std::string path = open_registry::PathOf(file);
    if (SeamFails(FileCall::Open, path.c_str())) {
        return InvalidFileHandle;
    }
    // Emptying a file takes write access: refuse before anything is created.
    if (access == FileAccess::Read && disposition == FileDisposition::CreateAlways) {
        errno = EINVAL;
        return InvalidFileHandle;
    }
    // O_NONBLOCK keeps a FIFO or a device from blocking the open; O_NOFOLLOW refuses a
    // symbolic link at the name. The file is emptied only once it is ours alone, so a
    // file that another holder has open is never truncated under it.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    flags |= access == FileAccess::Read ? O_RDONLY : O_WRONLY;
    if (disposition == FileDisposition::CreateNew) {
        flags |= O_CREAT | O_EXCL;
    } else if (disposition == FileDisposition::CreateAlways) {
        flags |= O_CREAT;
    }
    const mode_t mode = permissions == CreatePermissions::OwnerOnly ? 0600 : 0666;
    const int descriptor = ::openat(file.folder, file.name, flags, mode);
    if (descriptor < 0) {
        return InvalidFileHandle;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        return Abandon(descriptor, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Abandon(descriptor, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (!open_registry::Claim(descriptor, path.c_str(), status)) {
        return Abandon(descriptor, EBUSY);
    }
    if (!LockForThisHolder(descriptor, path.c_str())) {
        return Abandon(descriptor, errno);
    }
    if (disposition == FileDisposition::CreateAlways && ::ftruncate(descriptor, 0) != 0) {
        return Abandon(descriptor, errno);
    }
    const int status_flags = ::fcntl(descriptor, F_GETFL);
    if (status_flags < 0 || ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        return Abandon(descriptor, errno);
    }
    return descriptor;
}

bool InspectFile(FileHandle handle, FileEntry& entry) {
    if (SeamFails(FileCall::Inspect, handle)) {
        return false;
    }
    struct stat status = {};
    if (::fstat(handle, &status) != 0) {
        return false;
    }
    entry = EntryFrom(status);
    return true;
}

bool ReadFile(FileHandle handle, void* buffer, std::size_t count) {
    if (SeamFails(FileCall::Read, handle)) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    // A read of nothing: the file ended before the buffer was full.
    return MoveAll(count, ENODATA,
                   [&](std::size_t done) { return ::read(handle, bytes + done, count - done); });
}

bool WriteFile(FileHandle handle, const void* bytes, std::size_t count) {
    if (SeamFails(FileCall::Write, handle)) {
        return false;
    }
    const auto* from = static_cast<const unsigned char*>(bytes);
    return MoveAll(count, ENOSPC,
                   [&](std::size_t done) { return ::write(handle, from + done, count - done); });
}

bool AtEndOfFile(FileHandle handle) {
    if (SeamFails(FileCall::AtEnd, handle)) {
        return false;
    }
    // Probes at the read position without moving it, so a caller may go on reading.
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position < 0) {
        return false;
    }
    unsigned char probe = 0;
    for (;;) {
        const ssize_t got = ::pread(handle, &probe, 1, position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 0;
    }
}

bool FlushFile(FileHandle handle) {
    return Flushed(SeamFails(FileCall::FlushFile, handle), handle);
}

bool MarkFileChanged(FileHandle handle) {
    if (SeamFails(FileCall::MarkChanged, handle)) {
        return false;
    }
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                      {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
    return ::futimens(handle, times) == 0;
}

bool CloseFile(FileHandle handle) {
    const bool seamFailed = SeamFails(FileCall::Close, handle);
    // The handle is given up either way: a failed close must not leave it claimed.
    open_registry::Release(handle);
    const int result = ::close(handle);
    if (seamFailed) {
        return false;
    }
    return result == 0;
}

bool DeleteFile(FileAt file) {
    if (SeamFails(FileCall::Delete, file)) {
        return false;
    }
    return ::unlinkat(file.folder, file.name, 0) == 0;
}

bool RenameFile(FileAt from, FileAt to) {
    if (!SeamFails(FileCall::Rename, from) &&
        ::renameat2(from.folder, from.name, to.folder, to.name, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // A file system without the flag: a hard link never replaces either.
    const int fault =
        seam::Active() ? seam::FaultOnPart(FileCall::Link, open_registry::PathOf(from).c_str()) : 0;
    if (fault != 0 || ::linkat(from.folder, from.name, to.folder, to.name, 0) != 0) {
        if (fault != 0) {
            errno = fault;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EPERM) {
            return false;
        }
        return RenameIfFree(from, to);
    }
    if (::unlinkat(from.folder, from.name, 0) != 0) {
        const int error = errno;
        ::unlinkat(to.folder, to.name, 0);
        errno = error;
        return false;
    }
    return true;
}

// libfuse 3 hands the swap flag to daemons written before there was one, and some take it
// for a plain rename: exFAT's 1.4 puts the first file over the second, and aborts, taking
// the mount with it, where the second is open. The kernel refuses the flag for libfuse 2
// daemons; for any FUSE mount the program refuses it itself.
bool ExchangeFiles(FileAt first, FileAt second) {
    if (SeamFails(FileCall::Exchange, first)) {
        return false;
    }
    if (OnFuseMount(first)) {
        errno = EINVAL;
        return false;
    }
    return ::renameat2(first.folder, first.name, second.folder, second.name, RENAME_EXCHANGE) == 0;
}

bool ReplaceFile(FileAt from, FileAt to) {
    if (SeamFails(FileCall::Replace, from)) {
        return false;
    }
    return ::renameat2(from.folder, from.name, to.folder, to.name, 0) == 0;
}

bool MayWrite(const char* path) {
    if (SeamFails(FileCall::WriteAccess, path)) {
        return false;
    }
    return ::access(path, W_OK) == 0;
}

bool OwnerMayWrite(const char* path) {
    if (SeamFails(FileCall::OwnerWriteAccess, path)) {
        return false;
    }
    struct stat status = {};
    if (::stat(path, &status) != 0) {
        return false;
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool ListFolder(FolderHandle folder, std::vector<std::string>& names) {
    names.clear();
    if (SeamFailsOnFolder(FileCall::ListFolder, folder)) {
        return false;
    }
    // A descriptor of its own: the listing closes it, and the folder's stays held.
    const int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    DIR* listing = ::fdopendir(descriptor);
    if (listing == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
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
    errno = error;
    return error == 0;
}

bool FlushFolder(FolderHandle folder) {
    return Flushed(SeamFailsOnFolder(FileCall::FlushDirectory, folder), folder);
}

bool FlushFileSystem(FolderHandle folder) {
    if (SeamFailsOnFolder(FileCall::FlushFileSystem, folder)) {
        return false;
    }
    return ::syncfs(folder) == 0;
}

} // namespace corvane
