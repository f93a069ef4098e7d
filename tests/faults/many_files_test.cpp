// Several hundred files in one run, four at a time, with a few failing at each step of
// their rewrite through the fault seam: every name gets exactly its line, in order, and every file
// is whole under its name or, where the status says so, under its temporary name.
#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"
#include "transform/temporary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x0BADF00D;
constexpr int FileCount = 600;

enum class Target { File, Temporary, FolderAfterWrite, FolderAfterSwap };
// What the temporary name holds afterwards; a failed write leaves whatever it left.
enum class Left { Nothing, Copy, Anything };

struct Step {
    FileCall call;
    int nth; // which call of its kind on its path
    Target target;
    FileOutcome outcome;
    Left temporary;
};

// Every call of a file's rewrite, and what its failure makes of the file. A failed close
// after a whole read or write, a failed flush of the folder after the deletes and a failed
// look while the groups are laid out change nothing.
const std::vector<Step> Steps = {
    // The first look only sizes the groups: a failure there changes nothing.
    {FileCall::Lookup, 1, Target::File, FileOutcome::Success, Left::Nothing},
    {FileCall::Lookup, 2, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Open, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    // The open's own look at the file it opened.
    {FileCall::Inspect, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::ReadMetadata, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Read, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::AtEnd, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Lease, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Open, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    // Created, then not told apart from any other file: it may stay.
    {FileCall::Inspect, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Anything},
    {FileCall::MakePrivate, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    {FileCall::Write, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    {FileCall::CopyOwnerAndMode, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    {FileCall::CopyAttributes, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    {FileCall::FlushFile, 1, Target::Temporary, FileOutcome::WriteFailure, Left::Nothing},
    {FileCall::Close, 1, Target::Temporary, FileOutcome::Success, Left::Nothing},
    {FileCall::FlushDirectory, 1, Target::FolderAfterWrite, FileOutcome::WriteFailure,
     Left::Nothing},
    {FileCall::LeaseCheck, 1, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Lookup, 3, Target::File, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::Lookup, 1, Target::Temporary, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::Exchange, 1, Target::File, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::LeaseCheck, 2, Target::File, FileOutcome::ReadFailure, Left::Nothing},
    {FileCall::Lookup, 2, Target::Temporary, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::ReadMetadata, 2, Target::File, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::Lookup, 4, Target::File, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::Delete, 1, Target::Temporary, FileOutcome::DeleteFailure, Left::Copy},
    {FileCall::FlushDirectory, 1, Target::FolderAfterSwap, FileOutcome::Success, Left::Nothing},
    {FileCall::Close, 1, Target::File, FileOutcome::Success, Left::Nothing},
};
constexpr int FaultsPerStep = 3;

std::string NameOf(int index) {
    std::string digits = std::to_string(index);
    return "f" + std::string(3 - digits.size(), '0') + digits; // short: 600 fit the selection
}

Bytes ContentOf(int index) {
    return Pattern(static_cast<std::size_t>(index * 37 % 3001), index);
}

TEST(ManyFiles, AFewFailAtEachStepAndTheLogHoldsOneLinePerNameInOrder) {
    const ScopedRunWorkers workers(4);
    // Each file flushed on its own, so that every step above is taken for every file;
    // the steps a group shares are the group fault tests'.
    const ScopedRunGroupFiles fileByFile(1);
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < FileCount; ++i) {
        names.push_back(NameOf(i));
        WriteBytes(folder / names.back(), ContentOf(i));
    }

    // Faults fall on every sixth file from the fifth on; the files between succeed.
    std::map<int, const Step*> faulted;
    std::map<std::string, int> folderFaultAfter; // path that arms it -> the file
    int faults = 0;
    ScopedFileFaults seam;
    for (const Step& step : Steps) {
        for (int k = 0; k < FaultsPerStep; ++k, ++faults) {
            const int index = 5 + 6 * faults;
            ASSERT_LT(index, FileCount);
            faulted[index] = &step;
            const std::string name = NameOf(index);
            switch (step.target) {
            case Target::File:
                ArmFileFault({step.call, step.nth, EIO, "/" + name});
                break;
            case Target::Temporary:
                ArmFileFault({step.call, step.nth, EIO, "/" + TemporaryName(name)});
                break;
            // The folder is the same for every file: the fault is armed at the file's
            // last call before the flush, and fails that thread's next one.
            case Target::FolderAfterWrite:
                folderFaultAfter[folder / TemporaryName(name)] = index;
                break;
            case Target::FolderAfterSwap:
                folderFaultAfter[folder / TemporaryName(name)] = index;
                break;
            }
        }
    }
    SetFileCallObserver([&](FileCall call, const std::string& path) {
        const auto found = folderFaultAfter.find(path);
        if (found == folderFaultAfter.end()) {
            return;
        }
        const Step& step = *faulted.at(found->second);
        const bool lastBeforeFlush = step.target == Target::FolderAfterWrite
                                         ? call == FileCall::CopyAttributes
                                         : call == FileCall::Delete;
        if (lastBeforeFlush) {
            ArmFileFault({FileCall::FlushDirectory, 1, EIO, "", std::this_thread::get_id()});
        }
    });

    const std::string log =
        RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, folder / "EncrLog.log");
    ResetFileFaults();

    std::string expected;
    for (int i = 0; i < FileCount; ++i) {
        const auto found = faulted.find(i);
        const FileOutcome outcome =
            found != faulted.end() ? found->second->outcome : FileOutcome::Success;
        expected +=
            ExpectedLine(folder / names[i], StatusText(RunDirection::Encrypt, outcome, names[i]));
    }
    EXPECT_EQ(log, expected);

    int rewritten = 0;
    for (int i = 0; i < FileCount; ++i) {
        SCOPED_TRACE(names[i]);
        const auto found = faulted.find(i);
        const FileOutcome outcome =
            found != faulted.end() ? found->second->outcome : FileOutcome::Success;
        const Left temporary = found != faulted.end() ? found->second->temporary : Left::Nothing;
        const auto underName = ReadBytes(folder / names[i]);
        const auto underTemporary = ReadBytes(folder / TemporaryName(names[i]));
        switch (outcome) {
        case FileOutcome::Success:
            EXPECT_EQ(underName, Transformed(ContentOf(i), Key));
            ++rewritten;
            break;
        default:
            EXPECT_EQ(underName, ContentOf(i)) << "untouched";
            break;
        }
        if (temporary == Left::Copy) {
            EXPECT_EQ(underTemporary, Transformed(ContentOf(i), Key));
        } else if (temporary == Left::Nothing) {
            EXPECT_FALSE(underTemporary);
        }
    }
    EXPECT_EQ(rewritten, FileCount - faults + 4 * FaultsPerStep)
        << "besides the faultless files, only those with a harmless fault are rewritten";
}

} // namespace
} // namespace corvane::test
