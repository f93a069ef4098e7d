#include "transform/batch_run.h"

#include "key/cipher_key.h"
#include "transform/block_file.h"
#include "transform/block_transform.h"

#include <cstring>
#include <string>
#include <utility>

namespace corvane {

namespace {

// The directory with exactly one separator after it; an empty one is the root.
std::string FolderOf(const char* directory) {
    std::string folder = directory;
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Whether `path` still names the file that was read, its content and metadata untouched.
bool Unchanged(const std::string& path, const FileEntry& read) {
    FileEntry now;
    return LookupFile(path.c_str(), now) && now.regular && now.device == read.device &&
           now.inode == read.inode && now.size == read.size && now.changed == read.changed;
}

// The new content reaches the device complete under the temporary name before the
// selected file is deleted, so a crash at any point leaves it whole under one of the
// two names.
FileOutcome RewriteFile(const std::string& folder, const std::string& fullPath,
                        const std::string& temporaryPath) {
    BlockList list;
    FileEntry entry;
    FileMetadata metadata;
    // Replacing a file that has other names would leave those names on the old content.
    if (!ReadBlocks(fullPath.c_str(), list, &entry, &metadata) || entry.links != 1) {
        return FileOutcome::ReadFailure;
    }
    // A new file that could not keep the owner or group would hand the file, and any
    // set-user-id bit on it, to this process: refused before anything is written.
    if (!MayKeepOwnerAndGroup(entry)) {
        return FileOutcome::WriteFailure;
    }
    list = TransformBlocks(std::move(list), KeySlot);
    // Never over an existing file of that name, which may be the user's own; readable by
    // nobody else until it has the selected file's owner, mode, ACL and attributes.
    const WriteOptions temporary{.disposition = FileDisposition::CreateNew,
                                 .permissions = CreatePermissions::OwnerOnly,
                                 .ownerAndModeFrom = &entry,
                                 .metadataFrom = &metadata,
                                 .flush = true};
    if (!WriteBlocks(temporaryPath.c_str(), list, temporary) || !FlushDirectory(folder.c_str())) {
        return FileOutcome::WriteFailure;
    }
    // A file that changed since it was read holds content the new file lacks: it stays,
    // beside the complete new file, as after any refused delete.
    if (!Unchanged(fullPath, entry) || !DeleteFile(fullPath.c_str())) {
        return FileOutcome::DeleteFailure;
    }
    if (!RenameFile(temporaryPath.c_str(), fullPath.c_str())) {
        return FileOutcome::RenameFailure;
    }
    // Unflushed, the rename may be lost in a crash, but the content then lies complete
    // under the temporary name: the file is rewritten either way.
    FlushDirectory(folder.c_str());
    return FileOutcome::Success;
}

// The open-file dialog yields bare names; one with a separator, or "..", would lead the
// composed paths out of the selection's folder.
bool StaysInFolder(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0;
}

// Calls `each` with every name of the selection from NameOffset. Each name ends at its
// NUL or at the end of the buffer, whichever comes first; a second NUL, or the buffer's
// end, follows the last.
template <typename Each>
void ForEachName(const char (&fileSelection)[FileSelectionSize], Each each) {
    std::size_t position = NameOffset;
    while (position < FileSelectionSize) {
        const char* start = fileSelection + position;
        const std::size_t length = ::strnlen(start, FileSelectionSize - position);
        const std::size_t after = position + length + 1;
        const bool last = after >= FileSelectionSize || fileSelection[after] == '\0';
        each(std::string(start, length));
        if (last) {
            break;
        }
        position = after;
    }
}

// The rewritten count goes first, so that a reader never sees more rewritten than done.
void CountFile(RunProgress* progress, FileOutcome outcome) {
    if (progress == nullptr) {
        return;
    }
    if (outcome == FileOutcome::Success) {
        ++progress->rewritten;
    }
    ++progress->done;
}

void CloseRunLog() {
    if (RunLog == InvalidFileHandle) {
        return;
    }
    FlushFile(RunLog);
    CloseFile(RunLog);
    RunLog = InvalidFileHandle;
}

} // namespace

void ProcessFile(RunDirection direction, const char* directory, const char* name,
                 RunProgress* progress) {
    const std::string folder = FolderOf(directory);
    const std::string fullPath = folder + name;
    const std::string temporaryPath = folder + TemporaryName(name);
    const FileOutcome outcome = StaysInFolder(name) ? RewriteFile(folder, fullPath, temporaryPath)
                                                    : FileOutcome::ReadFailure;
    const std::string line = StatusLine(fullPath, StatusText(direction, outcome, name));
    // A line that cannot be written must not stop the run.
    WriteFile(RunLog, line.data(), line.size());
    CountFile(progress, outcome);
}

void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize], RunProgress* progress) {
    if (progress != nullptr) {
        std::size_t files = 0;
        ForEachName(fileSelection, [&files](const std::string&) { ++files; });
        progress->files = files;
    }
    ForEachName(fileSelection, [&](const std::string& name) {
        ProcessFile(direction, selectionDirectory, name.c_str(), progress);
    });
    CloseRunLog();
}

} // namespace corvane
