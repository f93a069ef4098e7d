// Names of one selection that reach one file.
#pragma once

#include "files/file_services.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// For each of `names` in `folder`, the first earlier name that reaches the same file:
// the same name, or another spelling of it on a file system that ignores case. One file
// chosen under two names is rewritten once, under the first of them: a second rewrite
// would undo the first. Called before any file is begun, so that no rewrite has yet
// changed what the names reach.
std::vector<std::optional<std::size_t>> FindSameFiles(FolderHandle folder,
                                                      const std::vector<std::string>& names);

} // namespace corvane
