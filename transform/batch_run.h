// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

namespace corvane {

// Walks the names of `fileSelection` from NameOffset, processes each with the key in
// KeySlot, writing its status line to RunLog, then closes RunLog.
void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize]);

// Rewrites one file, `name` in `directory`, and writes its status line to RunLog.
void ProcessFile(RunDirection direction, const char* directory, const char* name);

} // namespace corvane
