#include "files/seam_checks.h"

#include "files/open_registry.h"

#include <cerrno>

namespace corvane {

int SeamFault(FileCall call, const char* path) {
    const int error = seam::FaultOnCall(call, path);
    if (error != 0) {
        errno = error;
    }
    return error;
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
