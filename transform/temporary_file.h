// A name replaced through a temporary file beside it, for the rewritten files and the run
// log alike: the new file is made complete under a name of its own, then takes the name
// in one step, so that the name is never missing and never names half a file.
#pragma once

#include "files/file_services.h"
#include "files/owned_file.h"

#include <optional>
#include <string>

namespace corvane {

// The name under which a selected file's new content is written beside it.
std::string TemporaryName(const std::string& name);

// The new file under its temporary name. It stays open until it has taken the name or
// been removed, so that no other file can come to look like it (a file system reuses the
// numbers of the files it has freed).
struct TemporaryFile {
    FolderHandle folder = CurrentFolder;
    std::string name;
    OwnedFile file;
    FileEntry made; // what it is, to tell it from a file another program puts at the name

    FileAt At() const { return {folder, name.c_str()}; }
};

// Creates an empty file at `at`, never over a file there, readable by its owner alone.
// Nothing when it cannot be made, with `result`, when given, telling why; one that cannot
// be told apart once made (created exclusively a moment before, it is this process's own)
// is removed again.
std::optional<TemporaryFile> CreateTemporaryFile(FileAt at, FileResult* result = nullptr);

// As CreateTemporaryFile, under a name that no file bore a moment before: `stem`, a dot
// and eight hex digits drawn now, so that a leftover of an earlier attempt, or any file,
// at a name of ours never blocks the replacement. Another name is drawn while the one
// drawn is taken, up to a few times: only another program creating names as fast as they
// are drawn could take them all.
std::optional<TemporaryFile> CreateFreshTemporaryFile(FolderHandle folder, const std::string& stem);

// Takes `file`, just made exclusively at `at` by another writer, as a temporary file:
// `made`, what its open gave (OpenFile's `opened`), tells it from any other. Nothing when it
// is not open, which also means what it is could not be told; it then stays where it is,
// since nothing proves that the name is still this process's.
std::optional<TemporaryFile> AdoptTemporaryFile(FileAt at, OwnedFile file, const FileEntry& made);

// Whether `file` still names the file that was made.
bool StillNames(FileAt file, const FileEntry& made);

// Removes the temporary file, unless another file has taken its name meanwhile, and
// closes it: nothing of an attempt remains to fill the disk or to block the next one.
void DiscardTemporaryFile(TemporaryFile& temporary);

// The temporary file takes `name` in one step, replacing the entry that bore it (never
// the target of a link, nor another name of the same file).
FileResult ReplaceName(const TemporaryFile& temporary, FileAt name);

// Swaps `name` and the temporary file's name in one step, so that the new file bears
// `name` and what bore it the temporary name. `name` goes first: the kernel reports a
// swap as two moves, the first name's move first, and a file manager that follows them
// one by one ends with the name that moved last, so `name` is the last to arrive. Says
// whether the names were swapped, or the file system cannot swap names (nothing changed),
// or the swap failed otherwise.
enum class ExchangeResult { Swapped, Unsupported, Failed };
ExchangeResult ExchangeNames(FileAt name, const TemporaryFile& temporary);

// Where names cannot be swapped: what bears `name` goes and the temporary file takes the
// name, with a moment in between when nothing bears it. The caller flushes the folder (a
// group once, for all its moves); unflushed, the rename may be lost in a crash, but the
// content then lies complete under the temporary name. Says which of the two steps
// failed, when one did.
enum class MoveResult { Moved, DeleteFailed, RenameFailed };
MoveResult MoveIntoName(FileAt name, const TemporaryFile& temporary);

} // namespace corvane
