#include "files/seam_checks.h"

#include "files/open_registry.h"

#include <cerrno>

namespace corvane {

bool SeamFails(FileCall call, const char* path) {
    const int error = seam::FaultOnCall(call, path);
    if (error != 0) {
        errno = error;
        return true;
    }
    return false;
}

// The path is only made, under the registry's mutex, while the seam is active.
bool SeamFails(FileCall call, FileHandle handle) {
    return seam::Active() && SeamFails(call, open_registry::PathOf(handle).c_str());
}

bool SeamFails(FileCall call, const FileAt& file) {
    return seam::Active() && SeamFails(call, open_registry::PathOf(file).c_str());
}

bool SeamFailsOnFolder(FileCall call, FolderHandle folder) {
    return seam::Active() && SeamFails(call, open_registry::FolderPathOf(folder).c_str());
}

} // namespace corvane
