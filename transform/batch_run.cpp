#include "transform/batch_run.h"

#include "key/cipher_key.h"
#include "transform/block_file.h"
#include "transform/block_transform.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// One run shared by its workers. Files begin in selection order; a line waits until its
// file is done and every line before it is written.
struct RunSchedule {
    RunDirection direction = RunDirection::Encrypt;
    const char* directory = "";
    std::vector<std::string> names;
    RunProgress* progress = nullptr;

    std::mutex mutex;
    std::condition_variable fileDone;
    std::size_t nextToBegin = 0;
    std::vector<std::size_t> running;
    std::vector<std::optional<std::string>> lines; // of files done, until written
    std::size_t nextToWrite = 0;
    bool writing = false;
};

// Two files whose rewrites touch one name: the same name, or one's temporary name is the
// other's name. Run together they would meet in each other's files.
bool ShareAName(const std::string& one, const std::string& other) {
    return one == other || TemporaryName(one) == other || TemporaryName(other) == one;
}

bool MayBegin(const RunSchedule& run, std::size_t index) {
    return std::none_of(run.running.begin(), run.running.end(), [&](std::size_t other) {
        return ShareAName(run.names[index], run.names[other]);
    });
}

// One thread at a time writes, outside the lock, every line that is ready in order; a
// line that becomes ready meanwhile is seen by the writer's next look.
void WriteReadyLines(RunSchedule& run, std::unique_lock<std::mutex>& lock) {
    if (run.writing) {
        return;
    }
    run.writing = true;
    while (run.nextToWrite < run.lines.size() && run.lines[run.nextToWrite]) {
        const std::string line = std::move(*run.lines[run.nextToWrite]);
        lock.unlock();
        // A line that cannot be written must not stop the run.
        WriteFile(RunLog, line.data(), line.size());
        lock.lock();
        ++run.nextToWrite;
    }
    run.writing = false;
}

void RewriteFiles(RunSchedule& run) {
    std::unique_lock lock(run.mutex);
    for (;;) {
        run.fileDone.wait(lock, [&] {
            return run.nextToBegin == run.names.size() || MayBegin(run, run.nextToBegin);
        });
        if (run.nextToBegin == run.names.size()) {
            return;
        }
        const std::size_t index = run.nextToBegin++;
        run.running.push_back(index);
        lock.unlock();
        std::string line =
            ProcessFile(run.direction, run.directory, run.names[index].c_str(), run.progress);
        lock.lock();
        std::erase(run.running, index);
        run.lines[index] = std::move(line);
        run.fileDone.notify_all();
        WriteReadyLines(run, lock);
    }
}

} // namespace

std::string ProcessFile(RunDirection direction, const char* directory, const char* name,
                        RunProgress* progress) {
    const std::string folder = FolderOf(directory);
    const std::string fullPath = folder + name;
    const std::string temporaryPath = folder + TemporaryName(name);
    const FileOutcome outcome = StaysInFolder(name) ? RewriteFile(folder, fullPath, temporaryPath)
                                                    : FileOutcome::ReadFailure;
    CountFile(progress, outcome);
    return StatusLine(fullPath, StatusText(direction, outcome, name));
}

void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize], RunProgress* progress) {
    RunSchedule run;
    run.direction = direction;
    run.directory = selectionDirectory;
    ForEachName(fileSelection, [&run](const std::string& name) { run.names.push_back(name); });
    run.lines.resize(run.names.size());
    run.progress = progress;
    if (progress != nullptr) {
        progress->files = run.names.size();
    }
    // The calling thread is one of the workers; where no more threads can be had, fewer
    // files overlap, and the run still goes through.
    const std::size_t workers = std::min<std::size_t>(std::max(RunWorkers, 1u), run.names.size());
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back(RewriteFiles, std::ref(run));
            } catch (const std::system_error&) {
                break;
            }
        }
        RewriteFiles(run);
    }
    CloseRunLog();
}

} // namespace corvane
