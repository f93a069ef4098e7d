#include "files/open_registry.h"

#include "base/mutex.h"

#include <map>
#include <set>
#include <utility>

namespace corvane::open_registry {

namespace {

// What the services know of each handle they gave out: the path for the seam, and the
// file's identity for the share-mode emulation. Several threads open and close files at
// once, so the records are only touched under their mutex, and never across a file call.
struct OpenRecord {
    std::string path;
    dev_t device;
    ino_t inode;
};

struct OpenRegistry {
    Mutex mutex;
    std::map<FileHandle, OpenRecord> open GUARDED_BY(mutex);
    // The files of `open`, by device and inode: a run holds a few thousand at once, and
    // each open asks whether its file is among them.
    std::set<std::pair<dev_t, ino_t>> claimed GUARDED_BY(mutex);
    // The path each was opened by, for the seam.
    std::map<FolderHandle, std::string> folders GUARDED_BY(mutex);
};

OpenRegistry& Registry() {
    static OpenRegistry registry;
    return registry;
}

} // namespace

std::string PathOf(FileHandle handle) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    const auto found = registry.open.find(handle);
    return found != registry.open.end() ? found->second.path : std::string();
}

bool Claim(FileHandle handle, const char* path, const struct stat& status) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    if (!registry.claimed.emplace(status.st_dev, status.st_ino).second) {
        return false;
    }
    registry.open[handle] = OpenRecord{path, status.st_dev, status.st_ino};
    return true;
}

void Release(FileHandle handle) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    const auto found = registry.open.find(handle);
    if (found == registry.open.end()) {
        return;
    }
    registry.claimed.erase({found->second.device, found->second.inode});
    registry.open.erase(found);
}

std::string FolderPathOf(FolderHandle folder) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    const auto found = registry.folders.find(folder);
    return found != registry.folders.end() ? found->second : std::string();
}

void RecordFolder(FolderHandle folder, const char* path) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    registry.folders[folder] = path;
}

void ReleaseFolder(FolderHandle folder) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    registry.folders.erase(folder);
}

std::string PathOf(const FileAt& file) {
    if (file.folder == CurrentFolder) {
        return file.name;
    }
    std::string path = FolderPathOf(file.folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + file.name;
}

} // namespace corvane::open_registry
