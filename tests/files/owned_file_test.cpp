#include "files/owned_file.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <utility>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

bool OpenInProcess(FileHandle handle) {
    return ::fcntl(handle, F_GETFD) >= 0;
}

// The services hold a file for its one holder: it opens again only once it is closed.
bool OpensAgain(const std::string& path) {
    const FileHandle again =
        OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    return again != InvalidFileHandle && CloseFile(again);
}

// Each owner closes the file once: at its end, at a move over it, or never after release.
TEST(OwnedFile, ClosesOnceWhereverItEnds) {
    ScratchFolder folder;
    const std::string path = folder / "file";
    const std::string other = folder / "other";
    WriteText(path, "x");
    WriteText(other, "y");
    const auto open = [](const std::string& at) {
        return OwnedFile(OpenFile(at.c_str(), FileAccess::Read, FileDisposition::OpenExisting));
    };
    {
        OwnedFile first = open(path);
        ASSERT_TRUE(first.valid());
        OwnedFile moved = std::move(first);
        EXPECT_FALSE(first.valid());
        EXPECT_FALSE(OpensAgain(path));
        // Moved over: the file it held before is closed, the one it takes stays open.
        OwnedFile second = open(other);
        const FileHandle kept = moved.get();
        second = std::move(moved);
        EXPECT_TRUE(OpensAgain(other));
        EXPECT_TRUE(OpenInProcess(kept));
        // A handle the number of a closed one may take is never closed by an old owner.
        OwnedFile reused = open(other);
        first = OwnedFile();
        EXPECT_TRUE(OpenInProcess(reused.get()));
    }
    EXPECT_TRUE(OpensAgain(path));
    EXPECT_TRUE(OpensAgain(other));

    OwnedFile owner = open(path);
    const FileHandle released = owner.release();
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(owner.Close()) << "nothing left to close";
    EXPECT_TRUE(OpenInProcess(released));
    EXPECT_TRUE(CloseFile(released));
}

} // namespace
} // namespace corvane
