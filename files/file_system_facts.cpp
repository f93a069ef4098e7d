#include "files/file_system_facts.h"

#include "files/file_system_types.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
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

// What the tests pretend: -1 for nothing, else 0 or 1.
std::atomic<int> pretendedEntryByEntry{-1};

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

std::string FuseDaemonInMountInfo(std::string_view mountInfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines{std::string(mountInfo)};
    for (std::string line; std::getline(lines, line);) {
        // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS";
        // the fields hold no blank (the kernel writes blanks in names as \040).
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != device) {
            continue;
        }
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type;
        if (!(fields >> type)) {
            continue;
        }
        constexpr std::string_view Fuse = "fuse.";
        return type.starts_with(Fuse) ? type.substr(Fuse.size()) : std::string();
    }
    return {};
}

bool CallsReadFolderEntryByEntry(FolderHandle folder) {
    if (const int pretended = pretendedEntryByEntry.load(); pretended >= 0) {
        return pretended == 1;
    }
    struct stat status = {};
    if (filesystem_type::Of(folder) != filesystem_type::Fuse || ::fstat(folder, &status) != 0) {
        return false;
    }
    std::ifstream file("/proc/self/mountinfo");
    const std::string mountInfo{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
    return FuseDaemonInMountInfo(mountInfo, major(status.st_dev), minor(status.st_dev)) ==
           "fusefat";
}

void PretendCallsReadFolderEntryByEntry(std::optional<bool> answer) {
    pretendedEntryByEntry = answer ? static_cast<int>(*answer) : -1;
}

} // namespace corvane
