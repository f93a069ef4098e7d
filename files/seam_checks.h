// The fault seam as the file services ask it, before each call: the path a test names
// is made only while the seam is active. Internal to the file services.
#pragma once

#include "files/file_fault_seam.h"
#include "files/file_services.h"

namespace corvane {

// Runs the seam: the errno an armed fault makes the call fail with, or 0 to go on.
int SeamFault(FileCall call, const char* path);
int SeamFault(FileCall call, FileHandle handle);
int SeamFault(FileCall call, const FileAt& file);
int SeamFaultOnFolder(FileCall call, FolderHandle folder);

} // namespace corvane
