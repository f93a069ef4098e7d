// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <atomic>
#include <cstddef>

namespace corvane {

// How far a run has got, for another thread to read while it goes on. The counts only
// grow; `files` is known before the first file is processed.
struct RunProgress {
    std::atomic<std::size_t> files{0};     // names in the selection
    std::atomic<std::size_t> done{0};      // files processed, whatever became of them
    std::atomic<std::size_t> rewritten{0}; // of those, the files rewritten in place
};

// Walks the names of `fileSelection` from NameOffset, processes each with the key in
// KeySlot, writing its status line to RunLog, then closes RunLog. Counts in `progress`
// when given.
void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize],
                      RunProgress* progress = nullptr);

// Rewrites one file, `name` in `directory`, and writes its status line to RunLog.
void ProcessFile(RunDirection direction, const char* directory, const char* name,
                 RunProgress* progress = nullptr);

} // namespace corvane
