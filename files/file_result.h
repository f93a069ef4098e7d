// What a call of the file services came to: which call, and the errno it failed with, taken
// right after the system call that failed. A caller that must know why reads it here, never
// errno later, which a clean-up on the way out may have changed. It reads as a bool, true on
// success: `if (!LookupFile(file, entry))`.
#pragma once

#include "files/file_call.h"

#include <cerrno>

namespace corvane {

struct FileResult {
    FileCall call; // the call made; on failure, the one that failed
    int error = 0; // the errno it failed with; 0 on success

    static constexpr FileResult Done(FileCall call) { return {call, 0}; }
    // A failure never reads as success: one that left no errno is taken as an I/O error.
    static constexpr FileResult Failed(FileCall call, int error) {
        return {call, error != 0 ? error : EIO};
    }

    explicit operator bool() const { return error == 0; }
};

} // namespace corvane
