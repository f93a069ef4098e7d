/*
 * Pins down the contract of OpenFile: which access and disposition pairs succeed, what each leaves
 * on disk, and which error a refusal gives. Only regular files open, links are refused rather than
 * followed, and an open file is held exclusively until CloseFile, against the same process, other
 * processes and other threads. Most tests run tables of cases in a fresh scratch folder, then look
 * at the disk through calls other than OpenFile, since a refused open must also leave the file as
 * it was.
 */
#include "files/file_fault_seam.h"
#include "files/file_services.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

constexpr FileAccess Accesses[] = {FileAccess::Read, FileAccess::Write};
constexpr FileDisposition Dispositions[] = {
    FileDisposition::OpenExisting, FileDisposition::CreateNew, FileDisposition::CreateAlways};

// The ways to open a file that already exists, and that share mode 0 must turn away.
struct Opening {
    FileAccess access;
    FileDisposition disposition;
};
// Left out are the pairs that fail on an existing file even when nobody holds it: CreateNew gives
// EEXIST and Read with CreateAlways gives EINVAL. Each pair kept here would succeed on a free
// file, so its refusal shows the hold.
constexpr Opening Reopenings[] = {
    {FileAccess::Read, FileDisposition::OpenExisting},
    {FileAccess::Write, FileDisposition::OpenExisting},
    {FileAccess::Write, FileDisposition::CreateAlways},
};

// Names the pair for failure traces. The enum's numeric value is the index, so names must follow
// the order of those values, and a new disposition needs an entry here or the index runs past the
// end.
std::string Describe(FileAccess access, FileDisposition disposition) {
    const char* names[] = {"OpenExisting", "CreateNew", "CreateAlways"};
    return std::string(access == FileAccess::Read ? "Read " : "Write ") +
           names[static_cast<int>(disposition)];
}

// Uses lstat, so a link reports its own type and not its target's. The result keeps the type bits:
// callers either test them with S_ISLNK and the like or mask them off with 07777. A failed lstat
// throws, as no mode could stand for it.
mode_t ModeOf(const std::string& path) {
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw std::runtime_error("lstat failed: " + path);
    }
    return status.st_mode;
}

// Fails the test instead of hanging it when an open blocks.
struct BlockingAlarm {
    // An uncaught SIGALRM ends the process after ten seconds. A process has a single alarm timer,
    // so the destructor must cancel it or it would go off in a later test.
    BlockingAlarm() { ::alarm(10); }
    ~BlockingAlarm() { ::alarm(0); }
};

TEST(FileOpenTest, EachAccessAndDispositionOnMissingAndExistingNames) {
    struct Case {
        FileDisposition disposition;
        bool exists;
        // Holds for both accesses except Read with CreateAlways, which the loop treats as refused
        // whatever the table says.
        bool opens;
        int error;           // the error when it does not open
        const char* content; // afterwards; nullptr when there is still no file
    };
    const Case cases[] = {
        {FileDisposition::OpenExisting, false, false, ENOENT, nullptr},
        {FileDisposition::OpenExisting, true, true, 0, "old"},
        {FileDisposition::CreateNew, false, true, 0, ""},
        {FileDisposition::CreateNew, true, false, EEXIST, "old"},
        {FileDisposition::CreateAlways, false, true, 0, ""},
        {FileDisposition::CreateAlways, true, true, 0, ""},
    };
    for (const FileAccess access : Accesses) {
        for (const Case& c : cases) {
            const ScratchFolder folder;
            const std::string path = folder / "file";
            if (c.exists) {
                WriteText(path, "old");
            }
            SCOPED_TRACE(Describe(access, c.disposition) + (c.exists ? " existing" : " missing"));
            // Emptying needs write access; a reader asking for it is turned away untouched.
            const bool refused =
                access == FileAccess::Read && c.disposition == FileDisposition::CreateAlways;
            // For Read with CreateAlways the table's "" is replaced: an existing file must still
            // hold "old", and a missing one must not have been created.
            const char* content = refused ? (c.exists ? "old" : nullptr) : c.content;
            // Starts out as a success, so an error found in it afterwards was put there by
            // OpenFile.
            FileResult opened = FileResult::Done(FileCall::Open);
            const FileHandle handle =
                OpenFile(path.c_str(), access, c.disposition, CreatePermissions::Default, &opened);
            ASSERT_EQ(handle != InvalidFileHandle, c.opens && !refused);
            if (refused) {
                EXPECT_EQ(opened.error, EINVAL);
            } else if (!c.opens) {
                EXPECT_EQ(opened.error, c.error);
            } else {
                // The handle reads or writes as asked, and not the other way.
                char byte = 0;
                if (access == FileAccess::Read) {
                    EXPECT_FALSE(WriteFile(handle, "x", 1));
                    // Only OpenExisting on "old" leaves a reader something to read. A file that
                    // CreateNew has just made is empty, so there is no first byte to compare.
                    if (content[0] != '\0') {
                        EXPECT_TRUE(ReadFile(handle, &byte, 1));
                        EXPECT_EQ(byte, 'o');
                    }
                } else {
                    EXPECT_FALSE(ReadFile(handle, &byte, 1));
                }
                EXPECT_TRUE(CloseFile(handle));
            }
            if (content == nullptr) {
                EXPECT_FALSE(std::filesystem::exists(path));
            } else {
                EXPECT_EQ(ReadText(path), content);
            }
        }
    }
}

TEST(FileOpenTest, SymbolicLinksAreNeverFollowed) {
    const ScratchFolder folder;
    const std::string target = folder / "target";
    WriteText(target, "target content");
    ASSERT_EQ(::symlink(target.c_str(), (folder / "link").c_str()), 0);
    // A dangling link tests creation: if links were followed, CreateNew or CreateAlways could
    // bring "nowhere" into being.
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);

    for (const FileAccess access : Accesses) {
        for (const FileDisposition disposition : Dispositions) {
            SCOPED_TRACE(Describe(access, disposition));
            for (const char* name : {"link", "dangling"}) {
                EXPECT_EQ(OpenFile((folder / name).c_str(), access, disposition), InvalidFileHandle)
                    << name;
                // Still a link, so the refused open did not replace it with a regular file either.
                EXPECT_TRUE(S_ISLNK(ModeOf(folder / name))) << name;
            }
            // Following "link" with Write and CreateAlways would have emptied the target, which
            // the returned handle alone would not show.
            EXPECT_EQ(ReadText(target), "target content");
            EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
        }
    }
}

TEST(FileOpenTest, OnlyRegularFilesOpenAndNothingBlocks) {
    const ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((folder / "directory").c_str(), 0755), 0);
    // A plain open of a FIFO waits for the other end, and no one here ever opens it, so an
    // OpenFile that waited would never return.
    const BlockingAlarm alarm;
    for (const FileAccess access : Accesses) {
        for (const FileDisposition disposition : Dispositions) {
            SCOPED_TRACE(Describe(access, disposition));
            EXPECT_EQ(OpenFile((folder / "fifo").c_str(), access, disposition), InvalidFileHandle);
            EXPECT_EQ(OpenFile((folder / "directory").c_str(), access, disposition),
                      InvalidFileHandle);
        }
    }
    // CreateAlways must not have swapped either entry for a regular file.
    EXPECT_TRUE(S_ISFIFO(ModeOf(folder / "fifo")));
    EXPECT_TRUE(S_ISDIR(ModeOf(folder / "directory")));
}

// The open's own look at the file serves its caller: what it gives is what InspectFile
// gives of the open file, and where the look fails, the open fails and holds nothing.
TEST(FileOpenTest, TheOpenGivesWhatItLookedAtAndFailsWhereTheLookFails) {
    const ScratchFolder folder;
    WriteText(folder / "existing", "12345");
    const struct {
        const char* name;
        FileAccess access;
        FileDisposition disposition;
    } openings[] = {{"existing", FileAccess::Read, FileDisposition::OpenExisting},
                    {"new", FileAccess::Write, FileDisposition::CreateNew}};
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.name);
        const std::string path = folder / opening.name;
        {
            // Lives in an inner block so that the faults are gone before the second open, which
            // has to succeed.
            const ScopedFileFaults faults;
            ArmFileFault({FileCall::Inspect, 1, EIO, std::string("/") + opening.name});
            FileResult result = FileResult::Done(FileCall::Open);
            EXPECT_EQ(OpenFile(path.c_str(), opening.access, opening.disposition,
                               CreatePermissions::Default, &result),
                      InvalidFileHandle);
            // The step that failed was Inspect, but the caller asked for an open, so the result
            // names Open and keeps only the error of the inner step.
            EXPECT_EQ(result.call, FileCall::Open);
            EXPECT_EQ(result.error, EIO);
        }
        FileEntry opened;
        FileResult result = FileResult::Done(FileCall::Open);
        // Created by the failed open above, the new file is opened as it stands now.
        const FileHandle handle =
            OpenFile(path.c_str(), opening.access, FileDisposition::OpenExisting,
                     CreatePermissions::Default, &result, &opened);
        // Had the failed open kept its hold, this one would be turned away as busy.
        ASSERT_NE(handle, InvalidFileHandle) << "the failed open held nothing";
        FileEntry inspected;
        ASSERT_TRUE(InspectFile(handle, inspected));
        EXPECT_TRUE(opened.regular);
        EXPECT_EQ(opened.device, inspected.device);
        EXPECT_EQ(opened.inode, inspected.inode);
        EXPECT_EQ(opened.size, inspected.size);
        EXPECT_EQ(opened.mode, inspected.mode);
        // Nothing touches the file between the two looks, so this must match as well.
        EXPECT_EQ(opened.changed, inspected.changed);
        EXPECT_TRUE(CloseFile(handle));
    }
}

TEST(FileOpenTest, PermissionsOfCreatedFiles) {
    const ScratchFolder folder;
    // The expected modes depend on the mask, so it is fixed here: a request for 0666 under 022
    // leaves 0644, while 0600 loses nothing. The mask belongs to the whole process and is set back
    // at the end.
    const mode_t savedMask = ::umask(022);
    struct Case {
        FileDisposition disposition;
        CreatePermissions permissions;
        mode_t mode;
    };
    const Case cases[] = {
        {FileDisposition::CreateNew, CreatePermissions::Default, 0644},
        {FileDisposition::CreateNew, CreatePermissions::OwnerOnly, 0600},
        {FileDisposition::CreateAlways, CreatePermissions::Default, 0644},
        {FileDisposition::CreateAlways, CreatePermissions::OwnerOnly, 0600},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Each case gets a new name, because CreateNew needs a missing file and permissions given
        // to an open only count when it creates one.
        const std::string path = folder / ("file" + std::to_string(++number));
        const FileHandle handle =
            OpenFile(path.c_str(), FileAccess::Write, c.disposition, c.permissions);
        EXPECT_NE(handle, InvalidFileHandle) << path;
        EXPECT_TRUE(CloseFile(handle));
        EXPECT_EQ(ModeOf(path) & 07777, c.mode) << path;
    }
    ::umask(savedMask);
}

TEST(FileOpenTest, AnOpenFileCannotBeOpenedAgainUntilClosed) {
    const ScratchFolder folder;
    const std::string path = folder / "held";
    WriteText(path, "content");
    // A hard link leads to the same inode by another path, so a hold recorded by path alone would
    // miss it.
    ASSERT_EQ(::link(path.c_str(), (folder / "other name").c_str()), 0);

    for (const FileAccess holding : Accesses) {
        const FileHandle holder = OpenFile(path.c_str(), holding, FileDisposition::OpenExisting);
        ASSERT_NE(holder, InvalidFileHandle);
        for (const std::string& name : {path, folder / "other name"}) {
            for (const Opening& opening : Reopenings) {
                SCOPED_TRACE(name + ": " + Describe(opening.access, opening.disposition));
                FileResult opened = FileResult::Done(FileCall::Open);
                EXPECT_EQ(OpenFile(name.c_str(), opening.access, opening.disposition,
                                   CreatePermissions::Default, &opened),
                          InvalidFileHandle);
                // EBUSY and not just any failure: it shows the open was refused because of the
                // holder. Even two readers exclude each other.
                EXPECT_EQ(opened.error, EBUSY);
            }
        }
        // CreateAlways was refused before it emptied anything.
        EXPECT_EQ(ReadText(path), "content");
        EXPECT_TRUE(CloseFile(holder));

        // Closing must end the hold, and the refused attempts before it must not have left one of
        // their own.
        const FileHandle again = OpenFile(path.c_str(), holding, FileDisposition::OpenExisting);
        EXPECT_NE(again, InvalidFileHandle);
        EXPECT_TRUE(CloseFile(again));
    }
}

TEST(FileOpenTest, AFileHeldByAnotherProcessCannotBeOpened) {
    const ScratchFolder folder;
    const std::string path = folder / "held";
    WriteText(path, "content");

    // The child reports through held whether its open worked, then waits on release until the
    // parent is done. Without this exchange the parent could try its opens before the child holds
    // the file or after it has let go.
    int held[2];
    int release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of release's write end, or its own read below would never see end
    // of file. It leaves by _exit, so it does not run the parent's cleanup, such as the scratch
    // folder's destructor, or the remaining tests.
    if (child == 0) {
        ::close(held[0]);
        ::close(release[1]);
        const FileHandle handle =
            OpenFile(path.c_str(), FileAccess::Write, FileDisposition::OpenExisting);
        const char status = handle != InvalidFileHandle ? '1' : '0';
        (void)!::write(held[1], &status, 1);
        char byte = 0;
        (void)!::read(release[0], &byte, 1); // also ends when the parent goes away
        CloseFile(handle);
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);

    char status = 0;
    // The parent has closed its copy of the write end, so if the child dies before reporting, this
    // read returns 0 and the test fails instead of waiting.
    ASSERT_EQ(::read(held[0], &status, 1), 1);
    ASSERT_EQ(status, '1');
    // The child opened the file after the fork, so this process has no record of it in memory; the
    // refusal has to come from something both processes share.
    for (const Opening& opening : Reopenings) {
        SCOPED_TRACE(Describe(opening.access, opening.disposition));
        FileResult opened = FileResult::Done(FileCall::Open);
        EXPECT_EQ(OpenFile(path.c_str(), opening.access, opening.disposition,
                           CreatePermissions::Default, &opened),
                  InvalidFileHandle);
        EXPECT_EQ(opened.error, EBUSY);
    }
    EXPECT_EQ(ReadText(path), "content");

    ::close(release[1]);
    int childStatus = 0;
    // Closing release's write end ended the child's read, so it closes the file and exits. Waiting
    // for it here makes sure the hold is gone before the last open.
    ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
    ::close(held[0]);

    const FileHandle handle =
        OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    EXPECT_NE(handle, InvalidFileHandle);
    EXPECT_TRUE(CloseFile(handle));
}

// Threads that open files at once, each its own and all the same one: the shared file has
// one holder at a time, and every thread's own file opens each time. Under
// ThreadSanitizer, and with nothing armed in the seam, this holds the open records to
// their lock.
TEST(FileOpenTest, SeveralThreadsAtOnceShareNoHold) {
    constexpr int Threads = 8;
    constexpr int Rounds = 100;
    const ScratchFolder folder;
    const std::string shared = folder / "shared";
    WriteText(shared, "content");
    // Counts the threads that hold the shared file at this moment; mostHolders keeps the highest
    // count seen.
    std::atomic<int> holders = 0;
    std::atomic<int> mostHolders = 0;
    std::atomic<int> ownRefused = 0;
    {
        // Leaving this block joins the jthreads, so the counters are final when checked and the
        // locals captured by reference outlive every thread. The index t is captured by value
        // because the loop goes on changing it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                const std::string own = folder / ("own" + std::to_string(t));
                WriteText(own, "mine");
                for (int round = 0; round < Rounds; ++round) {
                    const FileHandle mine =
                        OpenFile(own.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
                    // No other thread opens this file, so any refusal is wrong. Refusals of the
                    // shared file are expected and not counted.
                    ownRefused += mine == InvalidFileHandle ? 1 : 0;
                    const FileHandle handle =
                        OpenFile(shared.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
                    if (handle != InvalidFileHandle) {
                        const int now = ++holders;
                        mostHolders = std::max(mostHolders.load(), now);
                        char byte = 0;
                        EXPECT_TRUE(ReadFile(handle, &byte, 1));
                        // Counted down before the close: after it, another thread could open the
                        // file and count itself while this one was still included, giving 2
                        // without any shared hold.
                        --holders;
                        EXPECT_TRUE(CloseFile(handle));
                    }
                    EXPECT_TRUE(CloseFile(mine));
                }
            });
        }
    }
    // Exactly 1 says two things: the shared file did open at least once, and no overlap was seen.
    EXPECT_EQ(mostHolders, 1);
    EXPECT_EQ(ownRefused, 0);
}

} // namespace
} // namespace corvane
