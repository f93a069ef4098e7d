// The rewrite of one file in place: read whole, transformed, written complete under a
// temporary name beside it, then swapped in under checks against other programs.
#pragma once

#include "key/cipher_key.h"
#include "platform/files/file_services.h"
#include "transform/status_line.h"

namespace corvane {

// The open-file dialog yields bare names; one with a separator, or "..", would lead the
// composed paths out of the selection's folder.
bool StaysInFolder(const char* name);

// Rewrites `name` in `folder` with `key`, through the file TemporaryName(name) beside it,
// and says what became of it. A name that leaves the folder is never touched. Touches
// nothing but the two names, so that rewrites of other names may run at once.
FileOutcome RewriteFile(FolderHandle folder, CipherKey key, const char* name);

} // namespace corvane
