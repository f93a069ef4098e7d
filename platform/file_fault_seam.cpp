/*
 * Keeps a process-wide list of armed faults and one observer, and tells a file call whether it
 * must fail. Enter and EnterPart share Answer, which advances the counters and returns the error
 * to report, or zero to go ahead; it does no file work itself. Nothing here locks, so arming,
 * resetting and file calls must not overlap across threads.
 */
#include "platform/file_fault_seam.h"

#include <vector>

namespace corvane {

namespace {

struct ArmedFault {
    FileFault fault;
    int seen = 0;
};

std::vector<ArmedFault>& Armed() {
    static std::vector<ArmedFault> armed;
    return armed;
}

FileCallObserver& Observer() {
    static FileCallObserver observer;
    return observer;
}

// An empty suffix matches every path.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

const char* FileCallName(FileCall call) {
    switch (call) {
    case FileCall::GetCurrentDirectory:
        return "GetCurrentDirectory";
    case FileCall::SetCurrentDirectory:
        return "SetCurrentDirectory";
    case FileCall::Lookup:
        return "Lookup";
    case FileCall::Open:
        return "Open";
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
    case FileCall::Close:
        return "Close";
    case FileCall::Delete:
        return "Delete";
    case FileCall::Rename:
        return "Rename";
    case FileCall::Replace:
        return "Replace";
    case FileCall::FlushDirectory:
        return "FlushDirectory";
    case FileCall::WriteAccess:
        return "WriteAccess";
    case FileCall::Lock:
        return "Lock";
    case FileCall::Link:
        return "Link";
    }
    return "?";
}

void ArmFileFault(const FileFault& fault) {
    Armed().push_back({fault, 0});
}

void SetFileCallObserver(FileCallObserver observer) {
    Observer() = std::move(observer);
}

void ResetFileFaults() {
    Armed().clear();
    Observer() = nullptr;
}

namespace {

// `observed` is false for a step inside a larger call, which can then fail by itself without the
// observer hearing of it.
int Answer(FileCall call, const char* path, bool observed) {
    auto& armed = Armed();
    if (armed.empty() && !(observed && Observer())) {
        return 0;
    }
    const std::string text = path != nullptr ? path : "";
    // The observer runs before the counting loop, so a fault it arms already counts this call.
    if (observed && Observer()) {
        Observer()(call, text);
    }
    int error = 0;
    for (auto& entry : armed) {
        if (entry.fault.call != call || !EndsWith(text, entry.fault.pathSuffix)) {
            continue;
        }
        // Counting starts at 1 and goes on after another entry has supplied the error. With faults
        // armed for the first and second Write, the first call returns the one error and brings
        // both counts to 1, and the second returns the other. An entry fires once, since its count
        // then moves past `nth`.
        ++entry.seen;
        if (entry.seen == entry.fault.nth && error == 0) {
            error = entry.fault.error;
        }
    }
    return error;
}

} // namespace

namespace seam {

int Enter(FileCall call, const char* path) {
    return Answer(call, path, true);
}

int EnterPart(FileCall call, const char* path) {
    return Answer(call, path, false);
}

} // namespace seam

} // namespace corvane
