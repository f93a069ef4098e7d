// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "files/file_services.h"
#include "files/owned_file.h"
#include "files/owned_folder.h"
#include "key/cipher_key.h"
#include "transform/file_outcome.h"
#include "transform/folder_views.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// How far a run has got, for another thread to read while it goes on. The counts only
// grow; `files` is known before the first file is processed.
struct RunProgress {
    std::atomic<std::size_t> files{0};     // names in the selection
    std::atomic<std::size_t> done{0};      // files processed, whatever became of them
    std::atomic<std::size_t> rewritten{0}; // of those, the files rewritten in place
};

// Where a run stopped because its log could not be written.
struct LogFailure {
    std::string name; // the last file that may hold new content; its line may be missing
    bool namesLeft;   // names after it were left as they were
};

// A run rewrites up to this many files at once, so that their flushes overlap.
constexpr unsigned MaxRunWorkers = 8;

// A worker makes up to this many small files durable together, with the flushes of one:
// where each group pays a flush of the folder and of the file system (btrfs commits a
// transaction for each), fewer and larger groups pay less. Each file holds two descriptors
// until its group is done: 8 groups of 128 take 2,048, within the limit the program raises
// at its start; where the limit is lower, groups are cut to what it leaves.
constexpr unsigned MaxGroupFiles = 128;

// What a run works with, handed to it by the page that starts it; every thread of the run
// reads this value alone, and none changes it.
struct RunInputs {
    RunDirection direction = RunDirection::Encrypt;
    CipherKey key = 0;
    // The run's own handle on the chosen files' folder, closed with the run: the page may
    // drop its own whenever it likes without closing or changing what the run works in.
    OwnedFolder folder;
    std::string directory; // the folder's path as the status lines show it
    FolderViews views;     // what is told of each file that bears its new content
    std::vector<std::string> names;
    // The run log: only the thread that writes the lines writes to it, and the run closes
    // it at its end.
    OwnedFile log;
    unsigned workers = 1;    // groups of files rewritten at once, up to MaxRunWorkers
    unsigned groupFiles = 1; // files made durable together, at most; up to MaxGroupFiles
};

// Processes each name of `inputs` with its key in its folder, up to `workers` groups of
// them at once (fewer, and smaller, where the descriptor limit leaves too few for them),
// then closes the log and marks each file that bears its new content changed once more
// (TellViewsAgain). The files of a group share their flushes, and a group ends once it
// holds MaxFileSize bytes. The files are swapped in, and their status lines reach the log,
// in the selection's order (run_schedule.h); a name that comes again is begun only after
// its earlier rewrite is over. Counts in `progress` when given, as each file is done. A
// line that cannot be written stops the run: no file is swapped in after it, the files
// begun and not yet swapped are left as they were, and no line is written after it; a run
// that leaves no record must not go on as if it did. Nothing is returned when every line
// was written. Reads no slot.
std::optional<LogFailure> ProcessSelection(RunInputs inputs, RunProgress* progress = nullptr);

} // namespace corvane
