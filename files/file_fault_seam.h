// The fault seam of the file services: lets a test make any one call fail with a chosen
// errno, watch every call as it is made (for traces), or stop the process at a chosen
// call (for crash tests). In the program nothing is armed and the seam costs one check.
// Every function here may be called from several threads at once.
#pragma once

#include "files/file_call.h"

#include <functional>
#include <string>
#include <thread>

namespace corvane {

// Makes the nth call (counting from 1, from the moment of arming) of `call` fail with
// `error`. With a non-empty `pathSuffix` only calls whose path ends with it are counted;
// calls on handles match the path the handle was opened with. With a `thread` other than
// the default id only that thread's calls are counted, for calls that share a path, such
// as the flushes of one folder, while several files are rewritten at once. The error
// stands for the kernel's answer, so where a call goes on after an answer that only means
// "not offered here" (a flush, a lock, owners and modes, a no-replace rename, a link), it
// goes on after the fault too.
struct FileFault {
    FileCall call;
    int nth = 1;
    int error = 5; // EIO
    std::string pathSuffix;
    std::thread::id thread = {};
};

void ArmFileFault(const FileFault& fault);

// Called before every call with its kind and path (empty where there is none), on the
// thread that makes the call, outside any lock of the seam: it may arm faults, and it
// must be safe to call from several threads when a run rewrites several files at once.
// A crash test kills the process from here; a trace records the order of calls.
using FileCallObserver = std::function<void(FileCall call, const std::string& path)>;
void SetFileCallObserver(FileCallObserver observer);

// Disarms every fault and removes the observer.
void ResetFileFaults();

// Disarms the seam when a test scope ends.
struct ScopedFileFaults {
    ScopedFileFaults() { ResetFileFaults(); }
    ~ScopedFileFaults() { ResetFileFaults(); }
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
};

namespace seam {
// Whether anything is armed or observed: the one check the program pays for. The file
// services look at it before they make a path for the calls below.
bool Active();
// Used by the file services: reports the call to the observer and returns the errno to
// fail with, or 0 to go on.
int FaultOnCall(FileCall call, const char* path);
// The same for a part of a call already entered: the observer is not told again.
int FaultOnPart(FileCall call, const char* path);
} // namespace seam

} // namespace corvane
