// Calls that a file system may not offer (locks, flushes, owners and modes, no-replace
// renames, hard links), answered through the seam as such a file system answers them.
#include "files/file_fault_seam.h"
#include "files/file_metadata.h"
#include "files/file_services.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

std::string ErrorName(int error) {
    return error == 0 ? "none" : std::string(strerrorname_np(error));
}

TEST(FileSystemLimits, ALockNotOfferedLeavesTheRegistryAloneToKeepHoldersOut) {
    struct Case {
        int error;
        int openError; // 0: the file opens
    };
    const Case cases[] = {{ENOLCK, 0}, {ENOTSUP, 0}, {EINVAL, 0}, {EWOULDBLOCK, EBUSY}, {EIO, EIO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ErrorName(c.error));
        const ScopedFileFaults faults;
        const ScratchFolder folder;
        const std::string path = folder / "file";
        WriteText(path, "old");
        ArmFileFault({FileCall::Lock, 1, c.error, ""});
        FileResult opened = FileResult::Done(FileCall::Open);
        const FileHandle handle =
            OpenFile(path.c_str(), FileAccess::Write, FileDisposition::CreateAlways,
                     CreatePermissions::Default, &opened);
        if (c.openError != 0) {
            EXPECT_EQ(handle, InvalidFileHandle);
            EXPECT_EQ(opened.error, c.openError);
            EXPECT_EQ(ReadText(path), "old") << "never emptied without the lock";
            const FileHandle again =
                OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
            EXPECT_NE(again, InvalidFileHandle) << "a refused open holds nothing";
            CloseFile(again);
            continue;
        }
        ASSERT_NE(handle, InvalidFileHandle);
        EXPECT_EQ(ReadText(path), "");
        FileResult second = FileResult::Done(FileCall::Open);
        EXPECT_EQ(OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting,
                           CreatePermissions::Default, &second),
                  InvalidFileHandle);
        EXPECT_EQ(second.error, EBUSY) << "the registry still keeps a second holder out";
        EXPECT_TRUE(CloseFile(handle));
    }
}

TEST(FileSystemLimits, AFlushNotOfferedIsNoFailureAndARealErrorIs) {
    struct Case {
        int error;
        bool flushed;
    };
    const Case cases[] = {
        {EINVAL, true}, {ENOTSUP, true}, {EIO, false}, {ENOSPC, false}, {EDQUOT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ErrorName(c.error));
        const ScopedFileFaults faults;
        const ScratchFolder folder;
        const std::string path = folder / "file";
        const FileHandle handle =
            OpenFile(path.c_str(), FileAccess::Write, FileDisposition::CreateNew);
        ASSERT_NE(handle, InvalidFileHandle);
        const FolderHandle opened = OpenFolder(folder.Path().c_str());
        ASSERT_NE(opened, InvalidFolderHandle);
        ArmFileFault({FileCall::FlushFile, 1, c.error, ""});
        ArmFileFault({FileCall::FlushDirectory, 1, c.error, ""});
        const FileResult file = FlushFile(handle);
        EXPECT_EQ(static_cast<bool>(file), c.flushed) << "file";
        if (!c.flushed) {
            EXPECT_EQ(file.error, c.error);
        }
        const FileResult flushedFolder = FlushFolder(opened);
        EXPECT_EQ(static_cast<bool>(flushedFolder), c.flushed) << "folder";
        if (!c.flushed) {
            EXPECT_EQ(flushedFolder.error, c.error);
        }
        EXPECT_TRUE(CloseFolder(opened));
        EXPECT_TRUE(CloseFile(handle));
    }
}

// The temporary file is made as the run makes it: the process's own, readable by it alone.
// Where the owner and mode cannot be set, only a selected file that already matches it
// is accepted; the file is never opened up to make it match.
TEST(FileSystemLimits, OwnersAndModesNotKeptAreAcceptedOnlyWhereTheyAlreadyMatch) {
    struct Selected {
        const char* what;
        mode_t mode;
        gid_t groupOffset;
        bool matches;
    };
    const Selected selected[] = {
        {"the same owner, group and mode", 0600, 0, true},
        {"a wider mode", 0644, 0, false},
        {"a narrower mode", 0400, 0, false},
        {"another group", 0600, 1, false},
    };
    for (const int error : {ENOSYS, ENOTSUP, EPERM, EIO}) {
        for (const Selected& s : selected) {
            SCOPED_TRACE(ErrorName(error) + ", " + s.what);
            const ScopedFileFaults faults;
            const ScratchFolder folder;
            const std::string path = folder / "Temporaryfile";
            const FileHandle handle =
                OpenFile(path.c_str(), FileAccess::Write, FileDisposition::CreateNew,
                         CreatePermissions::OwnerOnly);
            ASSERT_NE(handle, InvalidFileHandle);
            FileEntry from;
            from.owner = ::geteuid();
            from.group = ::getegid() + s.groupOffset;
            from.mode = s.mode;
            ArmFileFault({FileCall::CopyOwnerAndMode, 1, error, ""});
            const bool accepted = s.matches && error != EIO;
            const FileResult copied = CopyOwnerAndMode(handle, from);
            EXPECT_EQ(static_cast<bool>(copied), accepted);
            if (!accepted) {
                EXPECT_EQ(copied.error, error);
            }
            struct stat status = {};
            ASSERT_EQ(::fstat(handle, &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(status.st_gid, ::getegid());
            EXPECT_TRUE(CloseFile(handle));
        }
    }
}

TEST(FileSystemLimits, RenameWithoutNoReplaceOrLinksLooksTheNameUpFirst) {
    struct Case {
        int renameError; // of the no-replace rename
        int linkError;   // of the hard link; 0 where it is made
        bool taken;      // a file bears the new name already
        int error;       // 0 where the rename succeeds
    };
    const Case cases[] = {
        {EINVAL, 0, false, 0},         // no flag, but links: the link is the rename
        {EINVAL, EPERM, false, 0},     // exFAT and FAT
        {ENOTSUP, ENOTSUP, false, 0},  //
        {ENOSYS, ENOSYS, false, 0},    //
        {EINVAL, EINVAL, false, 0},    //
        {EINVAL, EPERM, true, EEXIST}, // never over a file that bears the name
        {EINVAL, 0, true, EEXIST},     //
        {EINVAL, EIO, false, EIO},     // a real error of the link
        {EIO, 0, false, EIO},          // a real error of the rename
        {EPERM, 0, false, EPERM},      // refused, not unsupported: no other try
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ErrorName(c.renameError) + " then " + ErrorName(c.linkError) +
                     (c.taken ? ", name taken" : ""));
        const ScopedFileFaults faults;
        const ScratchFolder folder;
        const std::string from = folder / "Temporaryfile";
        const std::string to = folder / "file";
        WriteText(from, "new");
        if (c.taken) {
            WriteText(to, "someone's");
        }
        ArmFileFault({FileCall::Rename, 1, c.renameError, ""});
        if (c.linkError != 0) {
            ArmFileFault({FileCall::Link, 1, c.linkError, ""});
        }
        const FileResult renamed = RenameFile(from.c_str(), to.c_str());
        EXPECT_EQ(static_cast<bool>(renamed), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(ReadText(to), "new");
            EXPECT_FALSE(ReadText(from)) << "one name only";
            FileEntry entry;
            ASSERT_TRUE(LookupFile(to.c_str(), entry));
            EXPECT_EQ(entry.links, 1u);
        } else {
            EXPECT_EQ(renamed.error, c.error);
            EXPECT_EQ(ReadText(from), "new");
            EXPECT_EQ(ReadText(to),
                      c.taken ? std::optional<std::string>("someone's") : std::nullopt);
        }
    }
}

} // namespace
} // namespace corvane
