// Leases on files read for a rewrite: how the run learns that another program opened one
// for writing. The signal a break sends is caught from the program's start.
#pragma once

#include "files/file_services.h"

namespace corvane {

// How a lease went (LeaseFile).
enum class Lease {
    Taken,      // any other process that opens the file for writing from now on breaks it
    InUse,      // another process has the file open for writing
    NotOffered, // the file system has no leases, or the process may not take one here
};

// Takes a read lease on a file opened for reading through the services, so that a process
// that opens it for writing can be noticed; the lock alone keeps out only processes that
// lock too. Readers (a thumbnailer, an indexer, a backup) neither break it nor wait: they
// can only read the old content, which stays whole. The lease ends with the handle. Until
// then a writer's open waits for it, up to the kernel's break time. `result`, when given,
// receives the call's answer: the errno of a lease not taken.
Lease LeaseFile(FileHandle handle, FileResult* result = nullptr);

// Fails, with EAGAIN, once another process has opened the leased file for writing, or
// tried to.
FileResult LeaseUnbroken(FileHandle handle);

} // namespace corvane
