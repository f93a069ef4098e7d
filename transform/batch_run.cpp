#include "transform/batch_run.h"

#include "key/cipher_key.h"
#include "transform/block_file.h"
#include "transform/block_transform.h"

#include <algorithm>
#include <cerrno>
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

// The name in the directory, with exactly one separator between them; an empty directory
// is the root.
std::string JoinPath(const char* directory, const char* name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + name;
}

// Whether `file` still names the file that was read, its content and metadata untouched.
// A swap of names moves the change time, so after one only the rest is compared.
bool Unchanged(FileAt file, const FileEntry& read, bool changeTimeToo) {
    FileEntry now;
    return LookupFile(file, now) && now.regular && now.device == read.device &&
           now.inode == read.inode && now.links == 1 && now.size == read.size &&
           now.modified == read.modified && now.mode == read.mode && now.owner == read.owner &&
           now.group == read.group && (!changeTimeToo || now.changed == read.changed);
}

bool StillNames(FileAt file, const FileEntry& created) {
    FileEntry now;
    return LookupFile(file, now) && now.device == created.device && now.inode == created.inode;
}

// Another program may have put a file of its own under the name after the swap, or
// removed the new one: nothing this run wrote is then under the name. A lookup that fails
// for another reason proves nothing.
bool TakenByAnother(FileAt file, const FileEntry& created) {
    FileEntry now;
    if (!LookupFile(file, now)) {
        return errno == ENOENT;
    }
    return now.device != created.device || now.inode != created.inode;
}

// A temporary file this run made and could not finish goes again, so that nothing of the
// attempt remains to fill the disk or to block the next run; never another file that
// has taken its name meanwhile.
void RemoveLeftover(FileAt temporary, const FileEntry& created) {
    if (StillNames(temporary, created)) {
        DeleteFile(temporary);
    }
}

// Where names cannot be swapped: once the check has been made, the file goes and the new
// one takes its name, with a moment in between when nothing bears it.
FileOutcome ReplaceByRename(FolderHandle folder, FileAt selected, FileAt temporary) {
    if (!DeleteFile(selected)) {
        return FileOutcome::DeleteFailure;
    }
    if (!RenameFile(temporary, selected)) {
        return FileOutcome::RenameFailure;
    }
    // Unflushed, the rename may be lost in a crash, but the content then lies complete
    // under the temporary name: the file is rewritten either way.
    FlushFolder(folder);
    return FileOutcome::Success;
}

bool ExchangeUnsupported() {
    return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

// What a name holds, as far as this rewrite can tell.
enum class Bears { NewFile, Original, Other, Nothing, Unknown };

Bears WhatBears(FileAt file, const FileEntry& created, const FileEntry& read) {
    FileEntry now;
    if (!LookupFile(file, now)) {
        return errno == ENOENT ? Bears::Nothing : Bears::Unknown;
    }
    if (now.device == created.device && now.inode == created.inode) {
        return Bears::NewFile;
    }
    return now.device == read.device && now.inode == read.inode ? Bears::Original : Bears::Other;
}

// The line for the names as they are when the file that was read was not removed: the
// one whose meaning matches where the new content is. `swapped` is what this rewrite's
// own calls left, taken where a lookup cannot tell.
FileOutcome OutcomeByNames(FileAt selected, FileAt temporary, const FileEntry& read,
                           const FileEntry& created, bool swapped) {
    const Bears underName = WhatBears(selected, created, read);
    if (underName == Bears::NewFile) {
        // The names could not be put back: the new content bears the name, and the
        // original, with whatever changed it, lies beside it.
        return FileOutcome::Success;
    }
    const Bears underTemporary = WhatBears(temporary, created, read);
    if (underTemporary == Bears::NewFile) {
        return FileOutcome::DeleteFailure;
    }
    if (underName == Bears::Unknown || underTemporary == Bears::Unknown) {
        return swapped ? FileOutcome::Success : FileOutcome::DeleteFailure;
    }
    // Another program took the new file away: nothing of this run is under either name.
    return FileOutcome::ReadFailure;
}

// Puts back under its name what the swap took from it (the file that was read, or what
// another program saved over it just before), and the new file beside it. Only while the
// new file still bears the name: a file another program put there after the swap stays,
// and so does an empty temporary name. A failed swap is tried again; the names then
// tell the line.
bool PutBack(FileAt selected, FileAt temporary, const FileEntry& read, const FileEntry& created) {
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const Bears underName = WhatBears(selected, created, read);
        const Bears underTemporary = WhatBears(temporary, created, read);
        if ((underName != Bears::NewFile && underName != Bears::Unknown) ||
            underTemporary == Bears::Nothing || underTemporary == Bears::NewFile) {
            return false;
        }
        if (ExchangeFiles(selected, temporary)) {
            return true;
        }
    }
    return false;
}

// Whether the file that was read still has the ACL and user attributes the new file was
// given; a record that cannot be read proves nothing, and counts as changed.
bool KeepsAccess(FileHandle kept, const FileMetadata& copied) {
    FileMetadata now;
    return ReadMetadata(kept, now) && SameAclAndUserAttributes(now, copied);
}

// The new file, complete under the temporary name, swaps names with the selected file in
// one step, so that the selected name is never missing and a crash at any point leaves the
// content whole under one of the two names. Both names are checked on both sides of the
// swap: the file that was read is removed only once it is seen, untouched, under the
// temporary name, with the new file under the selected name.
// The selected name goes first in every swap: the kernel reports a swap as two moves, the
// first name's move first, and a file manager that follows them one by one ends with the
// name that moved last. So the selected name is the last to arrive.
FileOutcome SwapIn(FolderHandle folder, FileAt selected, FileAt temporary, const FileEntry& read,
                   const FileMetadata& metadata, const FileEntry& created, FileHandle& kept,
                   bool leased) {
    // Someone opened the file meanwhile: it stays as it is, for them.
    if (leased && !LeaseUnbroken(kept)) {
        RemoveLeftover(temporary, created);
        return FileOutcome::ReadFailure;
    }
    // A file that changed since it was read holds content the new file lacks: it stays,
    // beside the complete new file, as after any refused delete.
    if (!Unchanged(selected, read, true)) {
        return OutcomeByNames(selected, temporary, read, created, false);
    }
    // Another program may have moved the new file away and put a file of its own under
    // the temporary name: that one must never take the selected name.
    const Bears ready = WhatBears(temporary, created, read);
    if (ready != Bears::NewFile) {
        return ready == Bears::Unknown ? FileOutcome::DeleteFailure : FileOutcome::ReadFailure;
    }
    if (!ExchangeFiles(selected, temporary)) {
        return ExchangeUnsupported() ? ReplaceByRename(folder, selected, temporary)
                                     : OutcomeByNames(selected, temporary, read, created, false);
    }
    // The new file bears the selected name now, and what was read the temporary one. A
    // change made in between goes back under its name, with the new file beside it again:
    // also one of the ACL or the attributes, which leaves the mode and times as they were
    // once the swap has moved the change time.
    const bool opened = leased && !LeaseUnbroken(kept);
    if (opened || !Unchanged(temporary, read, false) || !KeepsAccess(kept, metadata) ||
        WhatBears(selected, created, read) != Bears::NewFile) {
        const bool back = PutBack(selected, temporary, read, created);
        if (back && opened) {
            RemoveLeftover(temporary, created);
            return FileOutcome::ReadFailure;
        }
        return OutcomeByNames(selected, temporary, read, created, !back);
    }
    // Let go of what was read before it is removed: an open file that loses its last name
    // costs the file system a second journal entry, and its number stays taken until then.
    CloseFile(kept);
    kept = InvalidFileHandle;
    if (!DeleteFile(temporary)) {
        // Names swapped back are what the delete-failure line says.
        const bool back = PutBack(selected, temporary, read, created);
        return OutcomeByNames(selected, temporary, read, created, !back);
    }
    FlushFolder(folder);
    return TakenByAnother(selected, created) ? FileOutcome::ReadFailure : FileOutcome::Success;
}

// The new content reaches the device complete under the temporary name before it is
// swapped in. The new file stays open until then, so that no other file can come to
// look like it (a file system reuses the numbers of files it has freed).
FileOutcome RewriteKeptFile(FolderHandle folder, const char* name, const char* temporaryName,
                            BlockList& list, const FileEntry& read, const FileMetadata& metadata,
                            FileHandle& kept) {
    // Replacing a file that has other names would leave those names on the old content.
    if (read.links != 1) {
        return FileOutcome::ReadFailure;
    }
    // A new file that could not keep the owner or group would hand the file, and any
    // set-user-id bit on it, to this process: refused before anything is written.
    if (!MayKeepOwnerAndGroup(read)) {
        return FileOutcome::WriteFailure;
    }
    // A process that has the file open could write to it after the swap, into a file that
    // no longer bears the name: the file is refused, as one in use.
    const Lease lease = LeaseFile(kept);
    if (lease == Lease::InUse) {
        return FileOutcome::ReadFailure;
    }
    list = TransformBlocks(std::move(list), KeySlot);
    const FileAt selected{folder, name};
    const FileAt temporary{folder, temporaryName};
    // Never over an existing file of that name, which may be the user's own; readable by
    // nobody else until it has the selected file's owner, mode, ACL and attributes.
    const WriteOptions options{.disposition = FileDisposition::CreateNew,
                               .permissions = CreatePermissions::OwnerOnly,
                               .ownerAndModeFrom = &read,
                               .metadataFrom = &metadata,
                               .flush = true};
    FileHandle written = InvalidFileHandle;
    const bool complete = WriteBlocks(temporary, list, options, &written);
    FileEntry created;
    const bool known = written != InvalidFileHandle && InspectFile(written, created);
    FileOutcome outcome = FileOutcome::WriteFailure;
    if (complete && known && FlushFolder(folder)) {
        outcome = SwapIn(folder, selected, temporary, read, metadata, created, kept,
                         lease == Lease::Taken);
    } else if (known) {
        RemoveLeftover(temporary, created);
    }
    if (written != InvalidFileHandle) {
        CloseFile(written);
    }
    return outcome;
}

FileOutcome RewriteFile(FolderHandle folder, const char* name, const char* temporaryName) {
    BlockList list;
    FileEntry read;
    FileMetadata metadata;
    FileHandle kept = InvalidFileHandle;
    if (!ReadBlocks({folder, name}, list, &read, &metadata, &kept)) {
        return FileOutcome::ReadFailure;
    }
    // The file stays open, locked and leased, until its swap is decided.
    const FileOutcome outcome =
        RewriteKeptFile(folder, name, temporaryName, list, read, metadata, kept);
    if (kept != InvalidFileHandle) {
        CloseFile(kept);
    }
    return outcome;
}

// The open-file dialog yields bare names; one with a separator, or "..", would lead the
// composed paths out of the selection's folder.
bool StaysInFolder(const char* name) {
    return std::strchr(name, '/') == nullptr && std::strcmp(name, "..") != 0;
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

FileOutcome RewriteNamed(const char* name) {
    return StaysInFolder(name) ? RewriteFile(SelectionFolder, name, TemporaryName(name).c_str())
                               : FileOutcome::ReadFailure;
}

// Counts the file in `progress` and gives its line.
std::string LineFor(RunDirection direction, const char* directory, const char* name,
                    FileOutcome outcome, RunProgress* progress) {
    CountFile(progress, outcome);
    return StatusLine(JoinPath(directory, name), StatusText(direction, outcome, name));
}

// Calls `each` with every name of the selection from NameOffset and whether it is the
// last; an answer of false ends the walk. Each name ends at its NUL or at the end of the
// buffer, whichever comes first; a second NUL, or the buffer's end, follows the last.
template <typename Each>
void ForEachName(const char (&fileSelection)[FileSelectionSize], Each each) {
    std::size_t position = NameOffset;
    while (position < FileSelectionSize) {
        const char* start = fileSelection + position;
        const std::size_t length = ::strnlen(start, FileSelectionSize - position);
        const std::size_t after = position + length + 1;
        const bool last = after >= FileSelectionSize || fileSelection[after] == '\0';
        if (!each(std::string(start, length), last) || last) {
            break;
        }
        position = after;
    }
}

// False when the log's lines may not have reached the device.
bool CloseRunLog() {
    if (RunLog == InvalidFileHandle) {
        return true;
    }
    const bool flushed = FlushFile(RunLog);
    const bool closed = CloseFile(RunLog);
    RunLog = InvalidFileHandle;
    return flushed && closed;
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
    // Set before the workers start: the earlier name of the selection that reaches the
    // same file, whose outcome a later one takes instead of a second rewrite.
    std::vector<std::optional<std::size_t>> sameAs;
    std::vector<std::optional<FileOutcome>> outcomes; // of files done
    std::vector<std::optional<std::string>> lines;    // of files done, until written
    std::size_t nextToWrite = 0;
    bool writing = false;
    bool logFailed = false; // a line could not be written: nothing more is begun or written
};

bool EqualIgnoringCase(const std::string& one, const std::string& other) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(),
                      [&](char a, char b) { return upper(a) == upper(b); });
}

bool Listed(const std::vector<std::string>& listing, const std::string& name) {
    return std::find(listing.begin(), listing.end(), name) != listing.end();
}

// Whether two spellings of one name reach one file: the same device and inode, or, on a
// file system that ignores case and numbers each spelling apart (exFAT through FUSE),
// a folder that lists at most one of them. A listing that cannot be had proves nothing.
bool SpellingsOfOneFile(const std::string& one, const std::string& other,
                        std::optional<std::vector<std::string>>& listing) {
    FileEntry first;
    FileEntry second;
    if (!LookupFile({SelectionFolder, one.c_str()}, first) ||
        !LookupFile({SelectionFolder, other.c_str()}, second)) {
        return false;
    }
    if (first.device == second.device && first.inode == second.inode) {
        return true;
    }
    if (!listing) {
        listing.emplace();
        if (!ListFolder(SelectionFolder, *listing)) {
            listing->clear();
            return false;
        }
    }
    return !listing->empty() && !(Listed(*listing, one) && Listed(*listing, other));
}

// One file chosen under two names is rewritten once, under the first of them: a second
// rewrite would undo the first. Names are compared before any file is begun, so that no
// rewrite has yet changed what they reach.
void FindSameFiles(RunSchedule& run) {
    run.sameAs.assign(run.names.size(), std::nullopt);
    std::optional<std::vector<std::string>> listing;
    for (std::size_t later = 1; later < run.names.size(); ++later) {
        const std::string& name = run.names[later];
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& other = run.names[earlier];
            if (name == other ||
                (EqualIgnoringCase(name, other) && StaysInFolder(name.c_str()) &&
                 StaysInFolder(other.c_str()) && SpellingsOfOneFile(other, name, listing))) {
                run.sameAs[later] = earlier;
                break;
            }
        }
    }
}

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
// line that becomes ready meanwhile is seen by the writer's next look. After a line that
// cannot be written none follows, so that the log never skips a file.
void WriteReadyLines(RunSchedule& run, std::unique_lock<std::mutex>& lock) {
    if (run.writing) {
        return;
    }
    run.writing = true;
    while (!run.logFailed && run.nextToWrite < run.lines.size() && run.lines[run.nextToWrite]) {
        const std::string line = std::move(*run.lines[run.nextToWrite]);
        lock.unlock();
        const bool written = WriteFile(RunLog, line.data(), line.size());
        lock.lock();
        if (!written) {
            run.logFailed = true;
            run.fileDone.notify_all();
            break;
        }
        ++run.nextToWrite;
    }
    run.writing = false;
}

void RewriteFiles(RunSchedule& run) {
    std::unique_lock lock(run.mutex);
    for (;;) {
        run.fileDone.wait(lock, [&] {
            return run.logFailed || run.nextToBegin == run.names.size() ||
                   MayBegin(run, run.nextToBegin);
        });
        if (run.logFailed || run.nextToBegin == run.names.size()) {
            return;
        }
        const std::size_t index = run.nextToBegin++;
        run.running.push_back(index);
        const char* name = run.names[index].c_str();
        FileOutcome outcome = FileOutcome::ReadFailure;
        if (const std::optional<std::size_t> first = run.sameAs[index]) {
            // Begun before this one, so it is running or done.
            run.fileDone.wait(lock, [&] { return run.outcomes[*first].has_value(); });
            outcome = *run.outcomes[*first];
        } else {
            lock.unlock();
            outcome = RewriteNamed(name);
            lock.lock();
        }
        std::string line = LineFor(run.direction, run.directory, name, outcome, run.progress);
        std::erase(run.running, index);
        run.outcomes[index] = outcome;
        run.lines[index] = std::move(line);
        run.fileDone.notify_all();
        WriteReadyLines(run, lock);
    }
}

} // namespace

std::string ProcessFile(RunDirection direction, const char* directory, const char* name,
                        RunProgress* progress) {
    return LineFor(direction, directory, name, RewriteNamed(name), progress);
}

std::optional<LogFailure> ProcessSelection(RunDirection direction, const char* selectionDirectory,
                                           const char (&fileSelection)[FileSelectionSize],
                                           RunProgress* progress) {
    RunSchedule run;
    run.direction = direction;
    run.directory = selectionDirectory;
    ForEachName(fileSelection, [&run](const std::string& name, bool) {
        run.names.push_back(name);
        return true;
    });
    run.outcomes.resize(run.names.size());
    run.lines.resize(run.names.size());
    FindSameFiles(run);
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
    // Files begin in order, so those begun are the first ones: the last of them is where
    // the run stopped, and every file after it is as it was.
    std::optional<LogFailure> failure;
    if (run.logFailed) {
        failure = LogFailure{run.names[run.nextToBegin - 1], run.nextToBegin < run.names.size()};
    }
    // Lines that never reach the device are no record either.
    if (!CloseRunLog() && !failure && !run.names.empty()) {
        failure = LogFailure{run.names.back(), false};
    }
    return failure;
}

} // namespace corvane
