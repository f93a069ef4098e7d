// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <optional>
#include <string>

namespace corvane {

// Where a run stopped because its log could not be written.
struct LogFailure {
    std::string name; // the last file processed; its line may be missing
    bool namesLeft;   // names after it were left as they were
};

// Walks the names of `fileSelection` from NameOffset, processes each with the key in
// KeySlot in the folder held as SelectionFolder, writing its status line to RunLog, then
// closes RunLog. A line that cannot be written stops the walk: a run that leaves no
// record must not go on as if it did. Nothing is returned when every line was written.
std::optional<LogFailure> ProcessSelection(RunDirection direction, const char* selectionDirectory,
                                           const char (&fileSelection)[FileSelectionSize]);

// Rewrites one file, `name` in SelectionFolder, whose path `directory` the status line
// shows, and writes that line to RunLog. False when the line could not be written.
bool ProcessFile(RunDirection direction, const char* directory, const char* name);

} // namespace corvane
