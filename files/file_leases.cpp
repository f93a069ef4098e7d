#include "files/file_leases.h"

#include "files/file_fault_seam.h"
#include "files/open_registry.h"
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

Lease LeaseFile(FileHandle handle) {
    const int fault =
        seam::Active() ? seam::FaultOnCall(FileCall::Lease, open_registry::PathOf(handle).c_str())
                       : 0;
    if (fault != 0) {
        errno = fault;
    } else if (::fcntl(handle, F_SETLEASE, F_RDLCK) == 0) {
        return Lease::Taken;
    }
    // Network and FUSE mounts refuse with EINVAL, a file of another owner without
    // CAP_LEASE with EACCES; a file open for writing elsewhere with EAGAIN.
    if (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS ||
        errno == EACCES || errno == EPERM) {
        return Lease::NotOffered;
    }
    return Lease::InUse;
}

bool LeaseUnbroken(FileHandle handle) {
    if (SeamFails(FileCall::LeaseCheck, handle)) {
        return false;
    }
    // A pending break shows as the lease it is being lowered to.
    return ::fcntl(handle, F_GETLEASE) == F_RDLCK;
}

} // namespace corvane
