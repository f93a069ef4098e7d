#include "files/file_system_facts.h"

#include "files/file_system_types.h"

#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvane {

namespace {

// Whether the ext4 file system that holds `folder` keeps a journal: the kernel names its
// journal thread in the file system's entry under /sys/fs/ext4, "<none>" without one.
bool HasExt4Journal(FolderHandle folder) {
    struct stat status = {};
    if (::fstat(folder, &status) != 0) {
        return false;
    }
    const std::string device = "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                               std::to_string(minor(status.st_dev));
    char target[PATH_MAX];
    const ssize_t length = ::readlink(device.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    const std::string path(target, static_cast<std::size_t>(length));
    const std::string name = path.substr(path.rfind('/') + 1);
    std::ifstream task("/sys/fs/ext4/" + name + "/journal_task");
    long thread = 0;
    return static_cast<bool>(task >> thread) && thread > 0;
}

} // namespace

bool OneFlushCoversFileSystem(FolderHandle folder) {
    switch (filesystem_type::Of(folder)) {
    case filesystem_type::Xfs:
    case filesystem_type::Btrfs:
        return true;
    case filesystem_type::Ext4:
        return HasExt4Journal(folder);
    default:
        return false;
    }
}

bool SecondFlushCoversFileSystem(FolderHandle folder) {
    return filesystem_type::Of(folder) == filesystem_type::Ext4 && !HasExt4Journal(folder);
}

bool EntriesFlushedWithFiles(FolderHandle folder) {
    const unsigned long type = filesystem_type::Of(folder);
    return type == filesystem_type::Fat || type == filesystem_type::Exfat;
}

bool OnFuseMount(FileAt file) {
    if (file.folder != CurrentFolder) {
        // Both names lie in this folder: its file system is theirs.
        return filesystem_type::Of(file.folder) == filesystem_type::Fuse;
    }
    const int handle = ::openat(file.folder, file.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        return false; // the swap itself tells why
    }
    const bool fuse = filesystem_type::Of(handle) == filesystem_type::Fuse;
    ::close(handle);
    return fuse;
}

} // namespace corvane
