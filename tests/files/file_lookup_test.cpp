/*
 * Checks what file_services reports about files it is asked to look at, in scratch folders filled
 * with plain POSIX calls. Looking up a name describes the entry itself, links included, and must
 * agree by device and inode with what InspectFile gives for an open handle. The two write checks
 * answer yes or no through a FileResult, whose error tells a missing name (ENOENT) from a refusal.
 */
#include "files/file_services.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

TEST(FileLookupTest, SizeAndKindOfEachEntryWithoutFollowingLinks) {
    const ScratchFolder folder;
    WriteText(folder / "file", "12345");
    WriteText(folder / "empty", "");
    ASSERT_EQ(::mkdir((folder / "directory").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    const std::string target = folder / "file";
    ASSERT_EQ(::symlink(target.c_str(), (folder / "link").c_str()), 0);
    // The target is never created, so looking up "dangling" can only succeed if the link itself is
    // read.
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);

    struct Case {
        const char* name;
        bool regular;
        // Left empty where the size is up to the file system, as for a directory; the loop then
        // checks the kind alone.
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {"file", true, 5},
        {"empty", true, 0},
        {"directory", false, std::nullopt},
        {"fifo", false, std::nullopt},
        {"link", false, target.size()}, // the link's own size: its target's name
        {"dangling", false, (folder / "nowhere").size()},
    };
    for (const Case& c : cases) {
        FileEntry entry;
        ASSERT_TRUE(LookupFile((folder / c.name).c_str(), entry)) << c.name;
        EXPECT_EQ(entry.regular, c.regular) << c.name;
        if (c.size) {
            EXPECT_EQ(entry.size, *c.size) << c.name;
        }
    }

    FileEntry entry;
    const FileResult missing = LookupFile((folder / "missing").c_str(), entry);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(FileLookupTest, IdentityModeAndLinksMatchTheFileAndItsOpenHandle) {
    const ScratchFolder folder;
    WriteText(folder / "file", "abc");
    ASSERT_EQ(::chmod((folder / "file").c_str(), 0640), 0);
    // A second name for the same inode: it raises the link count to 2, and both names must give
    // one device and inode.
    ASSERT_EQ(::link((folder / "file").c_str(), (folder / "hard").c_str()), 0);

    FileEntry byName;
    FileEntry byLink;
    ASSERT_TRUE(LookupFile((folder / "file").c_str(), byName));
    ASSERT_TRUE(LookupFile((folder / "hard").c_str(), byLink));
    // Compared whole with 0640, so mode holds the permission bits without the file type bits that
    // st_mode carries.
    EXPECT_EQ(byName.mode, 0640u);
    EXPECT_EQ(byName.links, 2u);
    EXPECT_EQ(byName.owner, ::geteuid());
    EXPECT_EQ(byName.device, byLink.device);
    EXPECT_EQ(byName.inode, byLink.inode);

    const FileHandle handle =
        OpenFile((folder / "file").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(handle, InvalidFileHandle);
    FileEntry opened;
    EXPECT_TRUE(InspectFile(handle, opened));
    EXPECT_EQ(opened.device, byName.device);
    EXPECT_EQ(opened.inode, byName.inode);
    EXPECT_EQ(opened.size, 3u);
    EXPECT_TRUE(opened.regular);
    EXPECT_TRUE(CloseFile(handle));
}

TEST(FileLookupTest, MayWriteAnswersForFilesAndFoldersThatExist) {
    const ScratchFolder folder;
    WriteText(folder / "file", "");
    EXPECT_TRUE(MayWrite((folder / "file").c_str()));
    EXPECT_TRUE(MayWrite(folder.Path().c_str()));
    const FileResult missing = MayWrite((folder / "missing").c_str());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(FileLookupTest, OwnerMayWriteReadsTheOwnersWriteBit) {
    const ScratchFolder folder;
    WriteText(folder / "file", "");
    ASSERT_EQ(::chmod((folder / "file").c_str(), 0200), 0);
    EXPECT_TRUE(OwnerMayWrite((folder / "file").c_str()));
    // 0466 lets group and others write but not the owner. A check for just any write bit would
    // pass here, and so would asking the kernel as root, so the answer must come from the owner's
    // bit.
    ASSERT_EQ(::chmod((folder / "file").c_str(), 0466), 0);
    const FileResult readOnly = OwnerMayWrite((folder / "file").c_str());
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(readOnly.error, EACCES);
    const FileResult missing = OwnerMayWrite((folder / "missing").c_str());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);
}

} // namespace
} // namespace corvane
