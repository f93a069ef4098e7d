#include "files/file_leases.h"

#include "files/file_fault_seam.h"
#include "files/seam_checks.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace corvane {

namespace {

void IgnoreLeaseBreak(int) {}

// A lease break is signalled with SIGIO, which would end the process; the run looks at
// the lease instead. Installed as the program starts, before any thread: a handler the
// program installs itself later takes its place.
void CatchLeaseBreaks() {
    struct sigaction current = {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction quiet = {};
    quiet.sa_handler = IgnoreLeaseBreak;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    ::sigaction(SIGIO, &quiet, nullptr);
}

const bool LeaseBreaksCaught = (CatchLeaseBreaks(), true);

} // namespace

Lease LeaseFile(FileHandle handle, FileResult* result) {
    constexpr FileCall call = FileCall::Lease;
    int error = SeamFault(call, handle);
    if (error == 0) {
        if (::fcntl(handle, F_SETLEASE, F_RDLCK) == 0) {
            if (result != nullptr) {
                *result = FileResult::Done(call);
            }
            return Lease::Taken;
        }
        error = errno;
    }
    if (result != nullptr) {
        *result = FileResult::Failed(call, error);
    }
    // Network and FUSE mounts refuse with EINVAL, a file of another owner without
    // CAP_LEASE with EACCES; a file open for writing elsewhere with EAGAIN.
    if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
        error == EACCES || error == EPERM) {
        return Lease::NotOffered;
    }
    return Lease::InUse;
}

FileResult LeaseUnbroken(FileHandle handle) {
    constexpr FileCall call = FileCall::LeaseCheck;
    if (const int fault = SeamFault(call, handle)) {
        return FileResult::Failed(call, fault);
    }
    // A pending break shows as the lease it is being lowered to.
    const int lease = ::fcntl(handle, F_GETLEASE);
    if (lease < 0) {
        return FileResult::Failed(call, errno);
    }
    return lease == F_RDLCK ? FileResult::Done(call) : FileResult::Failed(call, EAGAIN);
}

} // namespace corvane
