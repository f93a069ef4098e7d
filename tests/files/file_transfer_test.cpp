#include "files/file_metadata.h"
#include "files/file_services.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

std::string EveryByteValue(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 256);
    }
    return bytes;
}

FileHandle OpenOrFail(const std::string& path, FileAccess access, FileDisposition disposition) {
    const FileHandle handle = OpenFile(path.c_str(), access, disposition);
    if (handle == InvalidFileHandle) {
        throw std::runtime_error("cannot open " + path);
    }
    return handle;
}

TEST(FileTransferTest, WholeBuffersGoOutAndComeBack) {
    const ScratchFolder folder;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{256}, std::size_t{5 * 1024 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        const std::string path = folder / "file";
        const std::string bytes = EveryByteValue(size);

        const FileHandle writer =
            OpenOrFail(path, FileAccess::Write, FileDisposition::CreateAlways);
        EXPECT_TRUE(WriteFile(writer, bytes.data(), bytes.size()));
        EXPECT_TRUE(FlushFile(writer));
        EXPECT_TRUE(CloseFile(writer));
        EXPECT_EQ(ReadText(path), bytes);

        const FileHandle reader = OpenOrFail(path, FileAccess::Read, FileDisposition::OpenExisting);
        std::string back(size, '\0');
        EXPECT_TRUE(ReadFile(reader, back.data(), back.size()));
        EXPECT_TRUE(AtEndOfFile(reader));
        EXPECT_TRUE(CloseFile(reader));
        EXPECT_EQ(back, bytes);
    }
}

TEST(FileTransferTest, AReadPastTheEndFailsAndAtEndOfFileOnlyLooks) {
    const ScratchFolder folder;
    const std::string path = folder / "file";
    WriteText(path, "12345");

    FileHandle handle = OpenOrFail(path, FileAccess::Read, FileDisposition::OpenExisting);
    char buffer[8] = {};
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer));
    EXPECT_TRUE(CloseFile(handle));

    handle = OpenOrFail(path, FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_TRUE(ReadFile(handle, buffer, 2));
    EXPECT_FALSE(AtEndOfFile(handle));
    // Asking took nothing away: the rest is still there to read.
    ASSERT_TRUE(ReadFile(handle, buffer + 2, 3));
    EXPECT_EQ(std::string(buffer, 5), "12345");
    EXPECT_TRUE(AtEndOfFile(handle));
    // Asked at a place of the caller's, wherever the read position is.
    const struct {
        std::uint64_t end;
        bool atEnd;
    } places[] = {{0, false}, {4, false}, {5, true}, {6, true}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.end);
        const FileResult result = AtEndOfFile(handle, place.end);
        EXPECT_EQ(static_cast<bool>(result), place.atEnd);
        EXPECT_EQ(result.error, place.atEnd ? 0 : EFBIG);
    }
    EXPECT_TRUE(CloseFile(handle));
}

TEST(FileTransferTest, RenameNeverReplacesAnExistingFile) {
    const ScratchFolder folder;
    WriteText(folder / "from", "moving");
    WriteText(folder / "taken", "staying");

    const FileResult renamed = RenameFile((folder / "from").c_str(), (folder / "taken").c_str());
    EXPECT_FALSE(renamed);
    EXPECT_EQ(renamed.error, EEXIST);
    EXPECT_EQ(ReadText(folder / "from"), "moving");
    EXPECT_EQ(ReadText(folder / "taken"), "staying");

    EXPECT_TRUE(RenameFile((folder / "from").c_str(), (folder / "to").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "from"));
    EXPECT_EQ(ReadText(folder / "to"), "moving");

    EXPECT_FALSE(RenameFile((folder / "from").c_str(), (folder / "again").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "again"));
    const FolderHandle opened = OpenFolder(folder.Path().c_str());
    EXPECT_TRUE(FlushFolder(opened));
    EXPECT_TRUE(CloseFolder(opened));
    // A folder that cannot be opened cannot be flushed either.
    EXPECT_FALSE(FlushFolder(OpenFolder((folder / "missing").c_str())));
}

TEST(FileTransferTest, DeleteRemovesTheNameOnly) {
    const ScratchFolder folder;
    WriteText(folder / "file", "x");
    WriteText(folder / "target", "kept");
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);

    EXPECT_TRUE(DeleteFile((folder / "file").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "file"));
    const FileResult deleted = DeleteFile((folder / "file").c_str());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(deleted.error, ENOENT);

    EXPECT_TRUE(DeleteFile((folder / "link").c_str()));
    EXPECT_EQ(ReadText(folder / "target"), "kept");
}

TEST(FileTransferTest, CopyOwnerAndModeCarriesSpecialBitsAcrossAChangeOfOwner) {
    const ScratchFolder folder;
    const std::string original = folder / "original";
    WriteText(original, "x");
    const bool root = ::geteuid() == 0;
    // Root can give the file away, so the copy has to change the owner too.
    if (root) {
        ASSERT_EQ(::chown(original.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(::chmod(original.c_str(), 06751), 0);
    FileEntry from;
    ASSERT_TRUE(LookupFile(original.c_str(), from));

    const std::string copy = folder / "copy";
    const FileHandle handle = OpenOrFail(copy, FileAccess::Write, FileDisposition::CreateNew);
    EXPECT_TRUE(CopyOwnerAndMode(handle, from));
    EXPECT_TRUE(CloseFile(handle));

    FileEntry to;
    ASSERT_TRUE(LookupFile(copy.c_str(), to));
    EXPECT_EQ(to.mode, 06751u);
    if (root) {
        EXPECT_EQ(to.owner, 1234u);
        EXPECT_EQ(to.group, 5678u);
    }
}

} // namespace
} // namespace corvane
