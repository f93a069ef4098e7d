// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace corvane {

// How far a run has got, for another thread to read while it goes on. The counts only
// grow; `files` is known before the first file is processed.
struct RunProgress {
    std::atomic<std::size_t> files{0};     // names in the selection
    std::atomic<std::size_t> done{0};      // files processed, whatever became of them
    std::atomic<std::size_t> rewritten{0}; // of those, the files rewritten in place
};

// Walks the names of `fileSelection` from NameOffset and processes each with the key in
// KeySlot, up to RunWorkers of them at once, then closes RunLog. The status lines reach
// RunLog in the selection's order, each once its file is done; a name that comes again is
// begun only after its earlier rewrite is over. Counts in `progress` when given, as each
// file is done.
void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize],
                      RunProgress* progress = nullptr);

// Rewrites one file, `name` in `directory`, counts it in `progress` when given, and
// returns its status line for RunLog. Reads KeySlot, and no other slot, so that several
// may run at once.
std::string ProcessFile(RunDirection direction, const char* directory, const char* name,
                        RunProgress* progress = nullptr);

} // namespace corvane
