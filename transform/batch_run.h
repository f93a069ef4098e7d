// The batch run: every chosen file rewritten in place through a temporary file beside it,
// with one status line per file in the run log.
#pragma once

#include "transform/run_slots.h"
#include "transform/status_line.h"

#include <string>

namespace corvane {

// Walks the names of `fileSelection` from NameOffset and processes each with the key in
// KeySlot, up to RunWorkers of them at once, then closes RunLog. The status lines reach
// RunLog in the selection's order, each once its file is done; a name that comes again is
// begun only after its earlier rewrite is over.
void ProcessSelection(RunDirection direction, const char* selectionDirectory,
                      const char (&fileSelection)[FileSelectionSize]);

// Rewrites one file, `name` in `directory`, and returns its status line for RunLog. Reads
// KeySlot, and no other slot, so that several may run at once.
std::string ProcessFile(RunDirection direction, const char* directory, const char* name);

} // namespace corvane
