#include "transform/batch_run.h"

#include "base/selection_layout.h"
#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"
#include "transform/block_file.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ExpectedLine;
using test::ReadBytes;
using test::RunBatch;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0xC0FFEE42;
// Compared with the log byte for byte, so these must change together with the texts the run
// writes.
const char* const Encrypted = "Status: the file was succesfully encrypted!";
const char* const Unreadable = "Status: Error! Couldn't read the file.";

TEST(SelectionWalk, OneFileInTheFullPathForm) {
    ScratchFolder folder;
    // 21 bytes end five bytes into the third block, so the result has 24 bytes, the last three of
    // them transformed fill.
    const Bytes plain = test::Pattern(21);
    WriteBytes(folder / "only.txt", plain);
    const std::string log =
        RunBatch(RunDirection::Encrypt, folder.Path(), {"only.txt"}, Key, folder / "EncrLog.log");
    EXPECT_EQ(log, ExpectedLine(folder / "only.txt", Encrypted));
    EXPECT_EQ(ReadBytes(folder / "only.txt"), test::Transformed(plain, Key));
}

// Every name gets its line in buffer order, whatever became of the names before it.
TEST(SelectionWalk, SeveralFilesInOrderWithFailuresBetween) {
    ScratchFolder folder;
    const Bytes first = test::Pattern(13, 1);
    const Bytes last = test::Pattern(4096, 2);
    // One byte over the limit: it gets the same status as the missing file, and its content must
    // stay as it was.
    const Bytes tooLarge = test::Pattern(MaxFileSize + 1, 3);
    WriteBytes(folder / "first", first);
    WriteBytes(folder / "empty", {});
    WriteBytes(folder / "too large", tooLarge);
    WriteBytes(folder / "last", last);
    const std::string log =
        RunBatch(RunDirection::Encrypt, folder.Path(),
                 {"first", "missing", "empty", "too large", "last"}, Key, folder / "EncrLog.log");
    EXPECT_EQ(log, ExpectedLine(folder / "first", Encrypted) +
                       ExpectedLine(folder / "missing", Unreadable) +
                       ExpectedLine(folder / "empty", Encrypted) +
                       ExpectedLine(folder / "too large", Unreadable) +
                       ExpectedLine(folder / "last", Encrypted));
    EXPECT_EQ(ReadBytes(folder / "first"), test::Transformed(first, Key));
    EXPECT_EQ(ReadBytes(folder / "empty"), Bytes{});
    EXPECT_EQ(ReadBytes(folder / "too large"), tooLarge);
    EXPECT_EQ(ReadBytes(folder / "last"), test::Transformed(last, Key));
    // No temporary file may remain, neither for the names that succeeded nor for those that
    // failed.
    for (const char* name : {"first", "missing", "empty", "too large", "last"}) {
        EXPECT_FALSE(ReadBytes(folder / (std::string("Temporary") + name))) << name;
    }
}

TEST(SelectionWalk, DecryptingGivesBackTheContentAndItsFill) {
    ScratchFolder folder;
    const Bytes a = test::Pattern(5, 1);
    const Bytes b = test::Pattern(800, 2);
    WriteBytes(folder / "a", a);
    WriteBytes(folder / "b", b);
    RunBatch(RunDirection::Encrypt, folder.Path(), {"a", "b"}, Key, folder / "EncrLog.log");
    const std::string log =
        RunBatch(RunDirection::Decrypt, folder.Path(), {"a", "b"}, Key, folder / "DecrLog.log");
    EXPECT_EQ(log, ExpectedLine(folder / "a", "Status: the file was succesfully decrypted!") +
                       ExpectedLine(folder / "b", "Status: the file was succesfully decrypted!"));
    // The length is not stored, so decrypting cannot cut the fill off: 5 bytes come back as 8 with
    // three zeros, while 800 bytes are exactly 100 blocks and come back unchanged.
    Bytes filled = a;
    filled.resize(8, 0);
    EXPECT_EQ(ReadBytes(folder / "a"), filled);
    EXPECT_EQ(ReadBytes(folder / "b"), b);
}

// Paths are composed with exactly one separator, the logged one from the directory text
// and the one the calls are made on from the folder held; the failing lookup keeps the
// disk out of it.
TEST(SelectionWalk, ComposesPathsWithOneSeparator) {
    struct PathCase {
        const char* directory;
        const char* fullPath;
    };
    ScratchFolder held;
    const std::vector<PathCase> cases = {
        {"/", "/corvane-walk.bin"},
        {"", "/corvane-walk.bin"},
        {"/no/such/folder", "/no/such/folder/corvane-walk.bin"},
        {"/no/such/folder/", "/no/such/folder/corvane-walk.bin"},
    };
    ScratchFolder logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        static char selection[FileSelectionSize];
        std::fill(std::begin(selection), std::end(selection), '\0');
        std::strcpy(selection, "ignored folder");
        std::strcpy(selection + 15, "corvane-walk.bin");
        NameOffset = 15;
        RunLog = OpenFile((logs / "EncrLog.log").c_str(), FileAccess::Write,
                          FileDisposition::CreateAlways);
        std::vector<std::string> paths;
        ASSERT_TRUE(PinSelectionFolder((held.Path() + "/").c_str()));
        {
            ScopedFileFaults faults;
            // The run looks each file up twice: for its size as the groups are laid out,
            // then as it reads it.
            ArmFileFault({FileCall::Lookup, 2, EIO, "/corvane-walk.bin"});
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (path.find("corvane-walk.bin") != std::string::npos && call != FileCall::Write &&
                    call != FileCall::FlushFile && call != FileCall::Close) {
                    paths.push_back(path);
                }
            });
            ProcessSelection(TakeRunInputs(RunDirection::Encrypt, 0, c.directory, selection));
        }
        DropSelectionFolder();
        EXPECT_EQ(paths, std::vector<std::string>(2, held / "corvane-walk.bin"))
            << "only the lookups were made";
        EXPECT_EQ(ReadBytes(logs / "EncrLog.log"), [&] {
            const std::string line = ExpectedLine(c.fullPath, Unreadable);
            return Bytes(line.begin(), line.end());
        }());
    }
}

// The status text starts in column 161; a path that reaches it is followed directly.
TEST(SelectionWalk, PadsThePathToTheStatusColumn) {
    ScratchFolder folder;
    for (const std::size_t length : {158u, 159u, 160u, 161u}) {
        SCOPED_TRACE(length);
        // The name is sized so that folder, slash and name add up to `length`: a folder path of 20
        // characters and a length of 158 need 137 letters.
        const std::string name(length - folder.Path().size() - 1, 'n');
        WriteBytes(folder / name, {1});
        const std::string log =
            RunBatch(RunDirection::Encrypt, folder.Path(), {name}, Key, folder / "EncrLog.log");
        // Lengths 158 and 159 get two spaces and one, 160 and 161 none. The comparison comes first
        // because the unsigned subtraction would wrap at 161.
        const std::size_t spaces = length < 160 ? 160 - length : 0;
        EXPECT_EQ(log, folder / name + std::string(spaces, ' ') + Encrypted + "\r\n");
    }
}

// The walk stays inside the buffer: a name may run to its last byte without the closing
// NUL, and a first name beyond it means no name at all. The buffer lies on the stack,
// where the sanitizer build catches any read past it.
TEST(SelectionWalk, NeverReadsOutsideTheSelection) {
    struct BoundCase {
        const char* label;
        std::uint16_t offset;
        std::string tail; // written at the end of the buffer
        std::vector<std::string> names;
    };
    const std::vector<BoundCase> cases = {
        {"no NUL at the end", FileSelectionSize - 10, "abcdefghij", {"abcdefghij"}},
        {"one NUL at the end", FileSelectionSize - 6, std::string("x\0abc\0", 6), {"x", "abc"}},
        {"offset at the last byte", FileSelectionSize - 1, "z", {"z"}},
        {"offset past the end", FileSelectionSize, "", {}},
        {"offset far past the end", 65535, "", {}},
    };
    ScratchFolder logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char selection[FileSelectionSize];
        std::fill(std::begin(selection), std::end(selection), 'q');
        c.tail.copy(selection + FileSelectionSize - c.tail.size(), c.tail.size());
        NameOffset = c.offset;
        RunLog = OpenFile((logs / "EncrLog.log").c_str(), FileAccess::Write,
                          FileDisposition::CreateAlways);
        ProcessSelection(TakeRunInputs(RunDirection::Encrypt, 0, "/no/such/folder", selection));
        EXPECT_EQ(RunLog, InvalidFileHandle);
        std::string expected;
        for (const auto& name : c.names) {
            expected += ExpectedLine("/no/such/folder/" + name, Unreadable);
        }
        const auto log = ReadBytes(logs / "EncrLog.log");
        ASSERT_TRUE(log);
        EXPECT_EQ(std::string(log->begin(), log->end()), expected);
    }
}

// What the choice lays out is what the run reads back: one name as a full path, several
// after their folder, in the root too, up to the buffer's last byte.
TEST(SelectionWalk, ReadsBackWhatTheChoiceLaysOut) {
    struct LayoutCase {
        std::string folder;
        std::vector<std::string> names;
    };
    // The name takes all but five bytes of the buffer: two go to "/f" and three to the separator
    // and the end of the text.
    const std::string longest(FileSelectionSize - std::string("/f").size() - 3, 'n');
    // "b c" shows that a space does not split a name, and the root cases that "/" gets no second
    // separator.
    const std::vector<LayoutCase> cases = {
        {"/f", {"only"}},  {"/", {"only"}},   {"/f", {"a", "b c", "d"}},
        {"/", {"a", "b"}}, {"/f", {longest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.names.front().substr(0, 8));
        std::size_t offset = 0;
        const std::string layout = SelectionLayout(c.folder, c.names, offset);
        // This has to stop the test before the copy below, which takes its count from the layout
        // and would otherwise run past the buffer.
        ASSERT_LE(layout.size(), FileSelectionSize);
        char selection[FileSelectionSize] = {};
        layout.copy(selection, layout.size());
        // The offset that SelectionLayout filled in is the one link between writing and reading:
        // the names come back only if both sides agree on where the first one starts.
        EXPECT_EQ(SelectionNames(selection, FileSelectionSize, offset), c.names);
    }
}

} // namespace
} // namespace corvane
