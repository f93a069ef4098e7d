// The calls of the file services, by name: what the fault seam arms and observes, and
// what a failed call reports (file_result.h).
#pragma once

namespace corvane {

enum class FileCall {
    GetCurrentDirectory,
    SetCurrentDirectory,
    OpenFolder,
    Lookup,
    Open,
    Lease,
    LeaseCheck,
    Inspect,
    Read,
    Write,
    AtEnd,
    ReadMetadata,
    MakePrivate,
    CopyOwnerAndMode,
    CopyAttributes,
    FlushFile,
    MarkChanged,
    Close,
    Delete,
    Rename,
    Exchange,
    Replace,
    FlushDirectory,
    FlushFileSystem,
    WriteAccess,
    OwnerWriteAccess,
    ListFolder,
    // Parts of the calls above that a file system may not offer: the lock that Open takes,
    // and the hard link that Rename falls back on. Faults can be armed on them; the
    // observer sees only the call they belong to.
    Lock,
    Link,
};

const char* FileCallName(FileCall call);

} // namespace corvane
