// The run log's lines: the full path, padded to a fixed column, then the file's status.
#pragma once

#include "transform/file_outcome.h"

#include <cstddef>
#include <string>

namespace corvane {

// The status text begins in the column after this one.
constexpr std::size_t StatusColumn = 160;

// "Status: " and the outcome's text; `name` is the bare file name.
std::string StatusText(RunDirection direction, FileOutcome outcome, const std::string& name);

// The full path, spaces up to StatusColumn (none when the path reaches it), the status
// text, CR LF. Control bytes of the path and the text (below 0x20, and 0x7F) show as '?',
// so one file gives exactly one line.
std::string StatusLine(const std::string& fullPath, const std::string& statusText);

} // namespace corvane
