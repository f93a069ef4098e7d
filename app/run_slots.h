// The program-wide slots a batch run is started from: the chosen names, the open run log
// and how many files it rewrites at once. They belong to the page thread: TakeRunInputs
// reads them there, once, into the value the run is handed, and no thread of the run
// reads a slot.
#pragma once

#include "files/file_services.h"
#include "key/cipher_key.h"
#include "transform/batch_run.h"
#include "transform/file_outcome.h"

#include <cstddef>
#include <cstdint>

namespace corvane {

constexpr std::size_t FileSelectionSize = 5000;

// The open-file dialog's result: a folder or a full path, then the names, each ending in
// a NUL, and one more NUL after the last.
extern char FileSelection[FileSelectionSize];

// Where the first name starts in FileSelection.
extern std::uint16_t NameOffset;

// The open run log, or InvalidFileHandle.
extern FileHandle RunLog;

// The chosen files' folder, pinned (kept open) from the choice until the selection is
// dropped, so that the run rewrites files in that folder whatever its path names
// meanwhile; or InvalidFolderHandle.
extern FolderHandle SelectionFolder;

// Pins the folder at `directory` as SelectionFolder, in place of the one pinned before.
// False, with no folder pinned, when it cannot be opened.
bool PinSelectionFolder(const char* directory);

// Closes SelectionFolder, when one is pinned.
void DropSelectionFolder();

// How many files a run rewrites at once, so that their flushes overlap: one per processor,
// at most MaxRunWorkers. Tests set it; 1 rewrites one file after the other.
extern unsigned RunWorkers;

// How many small files a worker makes durable together, at most MaxGroupFiles. Tests set
// it; 1 flushes each file alone.
extern unsigned RunGroupFiles;

// What the run is handed: `key`, RunWorkers, RunGroupFiles and the names of
// `fileSelection` from NameOffset, a handle of its own on SelectionFolder, RunLog, taken
// (the slot is left empty), and the user's thumbnail cache, opened. Call it on the page thread; the
// value may then go to any thread.
RunInputs TakeRunInputs(RunDirection direction, CipherKey key, const char* selectionDirectory,
                        const char (&fileSelection)[FileSelectionSize]);

// Puts the selection, the log and the pinned folder as the program starts them, closing
// what is open; RunWorkers and RunGroupFiles stay as they were set.
void ResetRunSlots();

} // namespace corvane
