// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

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
    std::string name; // the last file processed; its line may be missing
    bool namesLeft;   // names after it were left as they were
};

// Walks the names of `fileSelection` from NameOffset and processes each with the key in
// KeySlot in the folder pinned as SelectionFolder, up to RunWorkers of them at once, then
// closes RunLog. The status lines reach RunLog in the selection's order, each once its
// file is done; a name that comes again is begun only after its earlier rewrite is over.
// Counts in `progress` when given, as each file is done. A line that cannot be written
// stops the run: no file is begun after it, the files already begun are finished, and no
// line is written after it; a run that leaves no record must not go on as if it did.
// Nothing is returned when every line was written.
// What the run works through comes as parameters; what the run page opens before it and
// the run must close after it (the key, the log, the pinned folder) stays in the slots.
std::optional<LogFailure> ProcessSelection(RunDirection direction, const char* selectionDirectory,
                                           const char (&fileSelection)[FileSelectionSize],
                                           RunProgress* progress = nullptr);

// Rewrites one file, `name` in SelectionFolder, whose path `directory` the status line
// shows, counts it in `progress` when given, and returns that line for RunLog. Reads
// KeySlot and SelectionFolder, and changes no slot, so that several may run at once.
std::string ProcessFile(RunDirection direction, const char* directory, const char* name,
                        RunProgress* progress = nullptr);

} // namespace corvane
