#include "files/seam_checks.h"

#include "files/open_registry.h"

namespace corvane {

int SeamFault(FileCall call, const char* path) {
    return seam::FaultOnCall(call, path);
}

// The path is only made, under the registry's mutex, while the seam is active.
int SeamFault(FileCall call, FileHandle handle) {
    return seam::Active() ? SeamFault(call, open_registry::PathOf(handle).c_str()) : 0;
}

int SeamFault(FileCall call, const FileAt& file) {
    return seam::Active() ? SeamFault(call, open_registry::PathOf(file).c_str()) : 0;
}

int SeamFaultOnFolder(FileCall call, FolderHandle folder) {
    return seam::Active() ? SeamFault(call, open_registry::FolderPathOf(folder).c_str()) : 0;
}

} // namespace corvane
