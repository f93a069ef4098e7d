// Another program moves the files of the swap about, just before it or just after it,
// and the swap back can fail: nothing is deleted that is not the file that was read, seen
// unchanged beside the new file in place, and the line says where the new content is.
#include "transform/batch_run.h"

#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x19A5C0DE;
const Bytes PlainBytes = test::Pattern(200, 7);
const Bytes TheirBytes = test::Pattern(50, 8);
const Bytes EncryptedBytes = test::Transformed(PlainBytes, Key);

const std::string Success = "Status: the file was succesfully encrypted!";
const std::string ReadFailure = "Status: Error! Couldn't read the file.";
const std::string DeleteFailure = "Status: Error! Couldn't delete the original file: doc. Probably "
                                  "access was denied. Encrypted file has the name Temporarydoc";

enum class Holds { Nothing, Plain, Encrypted, Theirs };

std::optional<Bytes> Content(Holds holds) {
    switch (holds) {
    case Holds::Nothing:
        return std::nullopt;
    case Holds::Plain:
        return PlainBytes;
    case Holds::Encrypted:
        return EncryptedBytes;
    case Holds::Theirs:
        return TheirBytes;
    }
    return std::nullopt;
}

struct Folder {
    std::string doc;
    std::string temporary;
    std::string elsewhere; // where the other program moves a file to
};

struct SwapCase {
    const char* label;
    FileCall moment; // the act comes just before the nth such call on `on`
    int nth;
    const char* on;
    std::function<void(const Folder&)> act;
    int exchangesFailing; // swaps refused after the first
    std::string status;
    Holds doc;
    Holds temporary;
    Holds elsewhere;
};

void MoveAway(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
}

// The other program's own file under the temporary name, the run's moved aside.
void TakeTheTemporaryName(const Folder& folder) {
    MoveAway(folder.temporary, folder.elsewhere);
    WriteBytes(folder.temporary, TheirBytes);
}

// A change to the file that was read, now under the temporary name.
void ChangeTheOriginal(const Folder& folder) {
    ASSERT_EQ(::chmod(folder.temporary.c_str(), 0640), 0);
}

TEST(BatchSwap, EachNameIsCheckedAndTheLineSaysWhereTheContentIs) {
    const SwapCase cases[] = {
        {"the temporary file replaced before the swap", FileCall::Lookup, 1, "/Temporarydoc",
         TakeTheTemporaryName, 0, ReadFailure, Holds::Plain, Holds::Theirs, Holds::Encrypted},
        // Between the last look and the swap: their file takes the name, the original
        // stays under the temporary one, and nothing is deleted.
        {"the temporary file replaced at the swap", FileCall::Exchange, 1, "/doc",
         TakeTheTemporaryName, 0, ReadFailure, Holds::Theirs, Holds::Plain, Holds::Encrypted},
        // The second check of the lease comes just after the swap.
        {"the original moved away after the swap", FileCall::LeaseCheck, 2, "/doc",
         [](const Folder& folder) { MoveAway(folder.temporary, folder.elsewhere); }, 0, Success,
         Holds::Encrypted, Holds::Nothing, Holds::Plain},
        {"a change after the swap, the swap back refused once", FileCall::Exchange, 1, "/doc",
         nullptr, 1, DeleteFailure, Holds::Plain, Holds::Encrypted, Holds::Nothing},
        {"a change after the swap, the swap back never done", FileCall::Exchange, 1, "/doc",
         nullptr, 3, Success, Holds::Encrypted, Holds::Plain, Holds::Nothing},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        ScratchFolder logs;
        const Folder names{folder / "doc", folder / "Temporarydoc", folder / "elsewhere"};
        WriteBytes(names.doc, PlainBytes);
        ASSERT_EQ(::chmod(names.doc.c_str(), 0600), 0);
        std::string log;
        {
            ScopedFileFaults faults;
            bool acted = false;
            int exchanges = 0;
            int seen = 0;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (call == FileCall::Exchange && ++exchanges == 1 && c.exchangesFailing > 0) {
                    // The swap itself goes through; the change comes right after it, and
                    // the swaps back meet faults.
                    for (int k = 0; k < c.exchangesFailing; ++k) {
                        ArmFileFault({FileCall::Exchange, 2 + k, EIO, "/doc"});
                    }
                    SetFileCallObserver([&](FileCall next, const std::string&) {
                        if (next == FileCall::LeaseCheck && !acted) {
                            acted = true;
                            ChangeTheOriginal(names);
                        }
                    });
                    return;
                }
                if (c.act && call == c.moment && path == folder.Path() + c.on && ++seen == c.nth) {
                    c.act(names);
                }
            });
            log = test::RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key,
                                 logs / "EncrLog.log");
        }
        EXPECT_EQ(log, test::ExpectedLine(names.doc, c.status));
        EXPECT_EQ(ReadBytes(names.doc), Content(c.doc));
        EXPECT_EQ(ReadBytes(names.temporary), Content(c.temporary));
        EXPECT_EQ(ReadBytes(names.elsewhere), Content(c.elsewhere));
    }
}

} // namespace
} // namespace corvane
