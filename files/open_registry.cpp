#include "files/open_registry.h"

#include "base/mutex.h"

#include <cstdint>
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
    // The folder the file was created in, and which record of that handle it was: a
    // number given out again later is another folder.
    FolderHandle createdIn = InvalidFolderHandle;
    std::uint64_t folderRecord = 0;
};

struct FolderRecord {
    std::string path; // the path it was opened by, for the seam
    std::uint64_t record = 0;
    unsigned long fileSystemType = 0; // 0 until noted
};

struct OpenRegistry {
    Mutex mutex;
    std::map<FileHandle, OpenRecord> open GUARDED_BY(mutex);
    // The files of `open`, by device and inode: a run holds a few thousand at once, and
    // each open asks whether its file is among them.
    std::set<std::pair<dev_t, ino_t>> claimed GUARDED_BY(mutex);
    std::map<FolderHandle, FolderRecord> folders GUARDED_BY(mutex);
    std::uint64_t lastFolderRecord GUARDED_BY(mutex) = 0;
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

bool Claim(FileHandle handle, const char* path, const struct stat& status, FolderHandle createdIn) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    if (!registry.claimed.emplace(status.st_dev, status.st_ino).second) {
        return false;
    }
    OpenRecord record{path, status.st_dev, status.st_ino};
    if (const auto folder = registry.folders.find(createdIn); folder != registry.folders.end()) {
        record.createdIn = createdIn;
        record.folderRecord = folder->second.record;
    }
    registry.open[handle] = std::move(record);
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
    return found != registry.folders.end() ? found->second.path : std::string();
}

void RecordFolder(FolderHandle folder, const char* path) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    registry.folders[folder] = FolderRecord{path, ++registry.lastFolderRecord};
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

unsigned long NotedFileSystemType(int descriptor) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    FolderHandle folder = descriptor;
    std::uint64_t wanted = 0;
    if (const auto file = registry.open.find(descriptor); file != registry.open.end()) {
        folder = file->second.createdIn;
        wanted = file->second.folderRecord;
    }
    const auto found = registry.folders.find(folder);
    if (found == registry.folders.end() || (wanted != 0 && found->second.record != wanted)) {
        return 0;
    }
    return found->second.fileSystemType;
}

void NoteFileSystemType(int descriptor, unsigned long type) {
    OpenRegistry& registry = Registry();
    const MutexLock lock(registry.mutex);
    if (const auto found = registry.folders.find(descriptor); found != registry.folders.end()) {
        found->second.fileSystemType = type;
    }
}

} // namespace corvane::open_registry
