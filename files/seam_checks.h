// The fault seam as the file services ask it, before each call: the path a test names
// is made only while the seam is active. Internal to the file services.
#pragma once

#include "files/file_fault_seam.h"
#include "files/file_services.h"

namespace corvane {

// Runs the seam; on an armed fault sets errno and reports that the call must fail.
bool SeamFails(FileCall call, const char* path);
bool SeamFails(FileCall call, FileHandle handle);
bool SeamFails(FileCall call, const FileAt& file);
bool SeamFailsOnFolder(FileCall call, FolderHandle folder);

} // namespace corvane
