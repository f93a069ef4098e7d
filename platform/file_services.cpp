#include "platform/file_services.h"

#include "platform/file_fault_seam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// What the services know of each handle they gave out: the path for the seam, and the
// file's identity for the share-mode emulation.
struct OpenRecord {
    std::string path;
    dev_t device;
    ino_t inode;
};

std::map<FileHandle, OpenRecord>& OpenFiles() {
    static std::map<FileHandle, OpenRecord> open;
    return open;
}

const char* PathOf(FileHandle handle) {
    const auto found = OpenFiles().find(handle);
    return found != OpenFiles().end() ? found->second.path.c_str() : "";
}

// Runs the seam; on an armed fault sets errno and reports that the call must fail.
bool Refused(FileCall call, const char* path) {
    const int error = seam::Enter(call, path);
    if (error != 0) {
        errno = error;
        return true;
    }
    return false;
}

bool Refused(FileCall call, FileHandle handle) {
    return Refused(call, PathOf(handle));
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
    entry.changed =
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return entry;
}

bool HeldThroughServices(dev_t device, ino_t inode) {
    for (const auto& [handle, record] : OpenFiles()) {
        if (record.device == device && record.inode == inode) {
            return true;
        }
    }
    return false;
}

// Closes a descriptor that must not be handed out, keeping the errno that explains why.
FileHandle Abandon(int descriptor, int error) {
    ::close(descriptor);
    errno = error;
    return InvalidFileHandle;
}

// The lock keeps out other processes that lock too. A file system that offers no locks
// (ENOLCK, ENOTSUP, EINVAL: some network and FUSE mounts) leaves that to the registry of
// this process alone.
bool LockForThisHolder(int descriptor, const char* path) {
    const int fault = seam::EnterPart(FileCall::Lock, path);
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
bool Flushed(bool refused, int descriptor) {
    if (!refused && ::fsync(descriptor) == 0) {
        return true;
    }
    return errno == EINVAL || errno == ENOTSUP;
}

// On a file system without hard links either (exFAT, FAT): renames plainly once nothing
// bears `to`. A file that another program creates under `to` between the lookup and the
// rename is replaced; no call closes that window there.
bool RenameIfFree(const char* from, const char* to) {
    struct stat status {};
    if (::lstat(to, &status) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        return false;
    }
    return ::rename(from, to) == 0;
}

} // namespace

const char* OpenedPath(FileHandle handle) {
    return PathOf(handle);
}

bool GetCurrentDirectory(char (&slot)[DirectorySlotSize]) {
    slot[0] = '\0';
    if (Refused(FileCall::GetCurrentDirectory, "")) {
        return false;
    }
    if (::getcwd(slot, DirectorySlotSize) == nullptr) {
        slot[0] = '\0';
        return false;
    }
    return true;
}

bool SetCurrentDirectory(const char* directory) {
    if (Refused(FileCall::SetCurrentDirectory, directory)) {
        return false;
    }
    return ::chdir(directory) == 0;
}

bool LookupFile(const char* path, FileEntry& entry) {
    if (Refused(FileCall::Lookup, path)) {
        return false;
    }
    struct stat status {};
    if (::lstat(path, &status) != 0) {
        return false;
    }
    entry = EntryFrom(status);
    return true;
}

FileHandle OpenFile(const char* path, FileAccess access, FileDisposition disposition,
                    CreatePermissions permissions) {
    if (Refused(FileCall::Open, path)) {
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
    const int descriptor = ::open(path, flags, mode);
    if (descriptor < 0) {
        return InvalidFileHandle;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return Abandon(descriptor, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Abandon(descriptor, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (HeldThroughServices(status.st_dev, status.st_ino)) {
        return Abandon(descriptor, EBUSY);
    }
    if (!LockForThisHolder(descriptor, path)) {
        return Abandon(descriptor, errno);
    }
    if (disposition == FileDisposition::CreateAlways && ::ftruncate(descriptor, 0) != 0) {
        return Abandon(descriptor, errno);
    }
    const int status_flags = ::fcntl(descriptor, F_GETFL);
    if (status_flags < 0 || ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        return Abandon(descriptor, errno);
    }
    OpenFiles()[descriptor] = OpenRecord{path, status.st_dev, status.st_ino};
    return descriptor;
}

bool InspectFile(FileHandle handle, FileEntry& entry) {
    if (Refused(FileCall::Inspect, handle)) {
        return false;
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        return false;
    }
    entry = EntryFrom(status);
    return true;
}

bool ReadFile(FileHandle handle, void* buffer, std::size_t count) {
    if (Refused(FileCall::Read, handle)) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(handle, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            errno = ENODATA; // the file ended before the buffer was full
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteFile(FileHandle handle, const void* bytes, std::size_t count) {
    if (Refused(FileCall::Write, handle)) {
        return false;
    }
    const auto* from = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(handle, from + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool AtEndOfFile(FileHandle handle) {
    if (Refused(FileCall::AtEnd, handle)) {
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
    return Flushed(Refused(FileCall::FlushFile, handle), handle);
}

bool CloseFile(FileHandle handle) {
    const bool refused = Refused(FileCall::Close, handle);
    // The handle is given up either way: a failed close must not leave it held.
    OpenFiles().erase(handle);
    const int result = ::close(handle);
    if (refused) {
        return false;
    }
    return result == 0;
}

bool DeleteFile(const char* path) {
    if (Refused(FileCall::Delete, path)) {
        return false;
    }
    return ::unlink(path) == 0;
}

bool RenameFile(const char* from, const char* to) {
    if (!Refused(FileCall::Rename, from) &&
        ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // A file system without the flag: a hard link never replaces either.
    const int fault = seam::EnterPart(FileCall::Link, from);
    if (fault != 0 || ::link(from, to) != 0) {
        if (fault != 0) {
            errno = fault;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EPERM) {
            return false;
        }
        return RenameIfFree(from, to);
    }
    if (::unlink(from) != 0) {
        const int error = errno;
        ::unlink(to);
        errno = error;
        return false;
    }
    return true;
}

bool ReplaceFile(const char* from, const char* to) {
    if (Refused(FileCall::Replace, from)) {
        return false;
    }
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, 0) == 0;
}

bool MayWrite(const char* path) {
    if (Refused(FileCall::WriteAccess, path)) {
        return false;
    }
    return ::access(path, W_OK) == 0;
}

bool FlushDirectory(const char* directory) {
    const bool refused = Refused(FileCall::FlushDirectory, directory);
    const int descriptor = refused ? -1 : ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!refused && descriptor < 0) {
        return false;
    }
    const bool flushed = Flushed(refused, descriptor);
    const int error = errno;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    errno = error;
    return flushed;
}

} // namespace corvane
