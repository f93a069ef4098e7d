// The steps that the files of one group share, failing through the fault seam: the flush
// that makes the group durable, the folder's flush before the swaps, and a fault in one
// file's own steps while the others of its group go on.
#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"
#include "transform/temporary_file.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x5EED1E55;
const std::vector<std::string> Names = {"a", "b", "c"};

Bytes ContentOf(std::size_t index) {
    return Pattern(40 + 100 * index, static_cast<unsigned>(index));
}

// What a name is left with.
enum class Left { Rewritten, Original, OriginalBesideNew };

struct GroupCase {
    const char* name;
    std::vector<FileFault> faults;
    std::vector<FileOutcome> outcomes; // of a, b, c
    std::vector<Left> left;
};

// One worker makes the three files one group. A failed group flush falls back to each
// file's own flush, so that only a file that cannot be flushed fails; where the file
// system has no flush for a group, each file's own flush is the first one tried, and the
// first flush of the file system is the one after the swaps: the faults armed on it for
// the group flush are left out there, and a case of its own arms it.
TEST(GroupFaults, AFaultInAStepOfTheGroupFailsOnlyTheFilesItReaches) {
    const bool covers = FileSystemFlushServesGroups(ScratchFolder().Path());
    std::vector<GroupCase> cases = {
        {"no fault",
         {},
         {FileOutcome::Success, FileOutcome::Success, FileOutcome::Success},
         {Left::Rewritten, Left::Rewritten, Left::Rewritten}},
        {"the group flush fails, and so does b's own",
         {{FileCall::FlushFileSystem, 1, EIO, ""}, {FileCall::FlushFile, 1, EIO, "/Temporaryb"}},
         {FileOutcome::Success, FileOutcome::WriteFailure, FileOutcome::Success},
         {Left::Rewritten, Left::Original, Left::Rewritten}},
        {"the group flush fails, then the folder's flush",
         {{FileCall::FlushFileSystem, 1, EIO, ""}, {FileCall::FlushDirectory, 1, EIO, ""}},
         {FileOutcome::WriteFailure, FileOutcome::WriteFailure, FileOutcome::WriteFailure},
         {Left::Original, Left::Original, Left::Original}},
        {"b's write fails",
         {{FileCall::Write, 1, ENOSPC, "/Temporaryb"}},
         {FileOutcome::Success, FileOutcome::WriteFailure, FileOutcome::Success},
         {Left::Rewritten, Left::Original, Left::Rewritten}},
        {"b's swap fails",
         {{FileCall::Exchange, 1, EIO, "/b"}},
         {FileOutcome::Success, FileOutcome::DeleteFailure, FileOutcome::Success},
         {Left::Rewritten, Left::OriginalBesideNew, Left::Rewritten}},
        {"b's original cannot be deleted",
         {{FileCall::Delete, 1, EIO, "/Temporaryb"}},
         {FileOutcome::Success, FileOutcome::DeleteFailure, FileOutcome::Success},
         {Left::Rewritten, Left::OriginalBesideNew, Left::Rewritten}},
        // Where the swaps are flushed before the deletes: the names go back, and no
        // original is deleted.
        {"the flush of the swaps fails: the originals keep their names",
         {{FileCall::FlushFileSystem, 1, EIO, ""}, {FileCall::FlushDirectory, 2, EIO, ""}},
         {FileOutcome::DeleteFailure, FileOutcome::DeleteFailure, FileOutcome::DeleteFailure},
         {Left::OriginalBesideNew, Left::OriginalBesideNew, Left::OriginalBesideNew}},
        {"the flush of the deletes fails: done already",
         {{FileCall::FlushFileSystem, 1, EIO, ""}, {FileCall::FlushDirectory, 3, EIO, ""}},
         {FileOutcome::Success, FileOutcome::Success, FileOutcome::Success},
         {Left::Rewritten, Left::Rewritten, Left::Rewritten}},
    };
    if (!covers) {
        for (GroupCase& c : cases) {
            std::erase_if(c.faults, [](const FileFault& fault) {
                return fault.call == FileCall::FlushFileSystem;
            });
        }
        // The flush that puts the swaps on the device, besides the folder's.
        cases.push_back(
            {"the device flush of the swaps fails: the originals keep their names",
             {{FileCall::FlushFileSystem, 1, EIO, ""}},
             {FileOutcome::DeleteFailure, FileOutcome::DeleteFailure, FileOutcome::DeleteFailure},
             {Left::OriginalBesideNew, Left::OriginalBesideNew, Left::OriginalBesideNew}});
    }
    const ScopedRunWorkers oneWorker(1);
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ScratchFolder logs;
        for (std::size_t i = 0; i < Names.size(); ++i) {
            WriteBytes(folder / Names[i], ContentOf(i));
        }
        std::string log;
        {
            ScopedFileFaults seam;
            for (const FileFault& fault : c.faults) {
                ArmFileFault(fault);
            }
            log = RunBatch(RunDirection::Encrypt, folder.Path(), Names, Key, logs / "EncrLog.log");
        }
        std::string expected;
        for (std::size_t i = 0; i < Names.size(); ++i) {
            SCOPED_TRACE(Names[i]);
            expected += ExpectedLine(folder / Names[i],
                                     StatusText(RunDirection::Encrypt, c.outcomes[i], Names[i]));
            const Bytes transformed = Transformed(ContentOf(i), Key);
            const auto underName = ReadBytes(folder / Names[i]);
            const auto underTemporary = ReadBytes(folder / TemporaryName(Names[i]));
            switch (c.left[i]) {
            case Left::Rewritten:
                EXPECT_EQ(underName, transformed);
                EXPECT_FALSE(underTemporary);
                break;
            case Left::Original:
                EXPECT_EQ(underName, ContentOf(i));
                EXPECT_FALSE(underTemporary);
                break;
            case Left::OriginalBesideNew:
                EXPECT_EQ(underName, ContentOf(i));
                EXPECT_EQ(underTemporary, transformed);
                break;
            }
        }
        EXPECT_EQ(log, expected);
    }
}

// A file refused on the way is let go at once, lock and lease with it, so that a program
// that opens it need not wait for the rest of its group: refused when read (a second
// name), or at its swap.
TEST(GroupFaults, AFileRefusedInItsGroupIsLetGoAtOnce) {
    struct LetGoCase {
        const char* name;
        std::vector<FileFault> faults;
        bool secondName;                         // "b" gets another name before the run
        std::pair<FileCall, std::string> before; // b is closed before this call
    };
    const std::vector<LetGoCase> cases = {
        {"refused when read", {}, true, {FileCall::Open, "/c"}},
        {"refused at its swap",
         {{FileCall::Exchange, 1, EIO, "/b"}},
         false,
         {FileCall::Exchange, "/c"}},
    };
    const ScopedRunWorkers oneWorker(1);
    for (const LetGoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ScratchFolder logs;
        for (std::size_t i = 0; i < Names.size(); ++i) {
            WriteBytes(folder / Names[i], ContentOf(i));
        }
        if (c.secondName) {
            std::filesystem::create_hard_link(folder / "b", logs / "b again");
        }
        std::vector<std::pair<FileCall, std::string>> calls;
        {
            ScopedFileFaults seam;
            for (const FileFault& fault : c.faults) {
                ArmFileFault(fault);
            }
            // Where each file is flushed alone, a group's flushes come from threads of
            // their own.
            std::mutex noted;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                const std::lock_guard lock(noted);
                calls.emplace_back(call, path.substr(path.rfind('/')));
            });
            RunBatch(RunDirection::Encrypt, folder.Path(), Names, Key, logs / "EncrLog.log");
        }
        const auto closed = std::find(calls.begin(), calls.end(),
                                      std::pair<FileCall, std::string>{FileCall::Close, "/b"});
        const auto next = std::find(calls.begin(), calls.end(), c.before);
        ASSERT_NE(closed, calls.end());
        ASSERT_NE(next, calls.end());
        EXPECT_LT(closed, next) << "b let go before " << FileCallName(c.before.first) << " of c";
        EXPECT_EQ(ReadBytes(folder / "b"), ContentOf(1));
        EXPECT_EQ(ReadBytes(folder / "c"), Transformed(ContentOf(2), Key));
    }
}

} // namespace
} // namespace corvane::test
