/*
 * Turns a FileCall into its enumerator's spelling, through one switch that returns string
 * literals, so the pointer stays valid for the whole run and nobody frees it. It keeps no state,
 * so any thread may call it at any time.
 */
#include "files/file_call.h"

namespace corvane {

const char* FileCallName(FileCall call) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a FileCall added without a name here. The cases match by value, so their order need not
    // follow the enum's.
    switch (call) {
    case FileCall::GetCurrentDirectory:
        return "GetCurrentDirectory";
    case FileCall::SetCurrentDirectory:
        return "SetCurrentDirectory";
    case FileCall::OpenFolder:
        return "OpenFolder";
    case FileCall::Lookup:
        return "Lookup";
    case FileCall::Open:
        return "Open";
    case FileCall::Lease:
        return "Lease";
    case FileCall::LeaseCheck:
        return "LeaseCheck";
    case FileCall::Inspect:
        return "Inspect";
    case FileCall::Read:
        return "Read";
    case FileCall::Write:
        return "Write";
    case FileCall::AtEnd:
        return "AtEnd";
    case FileCall::ReadMetadata:
        return "ReadMetadata";
    case FileCall::MakePrivate:
        return "MakePrivate";
    case FileCall::CopyOwnerAndMode:
        return "CopyOwnerAndMode";
    case FileCall::CopyAttributes:
        return "CopyAttributes";
    case FileCall::FlushFile:
        return "FlushFile";
    case FileCall::MarkChanged:
        return "MarkChanged";
    case FileCall::Close:
        return "Close";
    case FileCall::Delete:
        return "Delete";
    case FileCall::Rename:
        return "Rename";
    case FileCall::Exchange:
        return "Exchange";
    case FileCall::Replace:
        return "Replace";
    case FileCall::FlushDirectory:
        return "FlushDirectory";
    case FileCall::WriteAccess:
        return "WriteAccess";
    case FileCall::OwnerWriteAccess:
        return "OwnerWriteAccess";
    case FileCall::FlushFileSystem:
        return "FlushFileSystem";
    case FileCall::ListFolder:
        return "ListFolder";
    case FileCall::Lock:
        return "Lock";
    case FileCall::Link:
        return "Link";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer: the caller
    // still gets a printable string, not null.
    return "?";
}

} // namespace corvane
