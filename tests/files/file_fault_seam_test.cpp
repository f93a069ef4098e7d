#include "files/file_fault_seam.h"
#include "files/file_leases.h"
#include "files/file_metadata.h"
#include "files/file_services.h"
#include "tests/files/current_directory_guard.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

// What one call needs: a folder holding an empty "file", and a handle on it.
struct Scene {
    const ScratchFolder& folder;
    FileHandle handle;
};

struct SeamCase {
    FileCall call;
    FileAccess access;                           // of the handle the scene holds
    std::function<FileResult(const Scene&)> run; // the call's result
    std::function<bool(const Scene&)> untouched; // true when the call left no trace
};

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::vector<SeamCase> EveryCall() {
    const auto nothing = [](const Scene&) { return true; };
    return {
        {FileCall::GetCurrentDirectory, FileAccess::Read,
         [](const Scene&) {
             char slot[DirectorySlotSize] = "stale";
             const FileResult got = GetCurrentDirectory(slot);
             EXPECT_TRUE(got || slot[0] == '\0') << "a failure leaves the slot empty";
             return got;
         },
         nothing},
        {FileCall::SetCurrentDirectory, FileAccess::Read,
         [](const Scene& s) { return SetCurrentDirectory(s.folder.Path().c_str()); },
         [](const Scene& s) { return std::filesystem::current_path() != s.folder.Path(); }},
        {FileCall::OpenFolder, FileAccess::Read,
         [](const Scene& s) {
             FileResult opened = FileResult::Done(FileCall::OpenFolder);
             const FolderHandle folder = OpenFolder(s.folder.Path().c_str(), &opened);
             EXPECT_EQ(folder != InvalidFolderHandle, static_cast<bool>(opened));
             return folder != InvalidFolderHandle ? CloseFolder(folder) : opened;
         },
         nothing},
        {FileCall::Lookup, FileAccess::Read,
         [](const Scene& s) {
             FileEntry entry;
             return LookupFile((s.folder / "file").c_str(), entry);
         },
         nothing},
        {FileCall::Open, FileAccess::Read,
         [](const Scene& s) {
             FileResult opened = FileResult::Done(FileCall::Open);
             const FileHandle handle =
                 OpenFile((s.folder / "new").c_str(), FileAccess::Write, FileDisposition::CreateNew,
                          CreatePermissions::Default, &opened);
             EXPECT_EQ(handle != InvalidFileHandle, static_cast<bool>(opened));
             return handle != InvalidFileHandle ? CloseFile(handle) : opened;
         },
         [](const Scene& s) { return !Exists(s.folder / "new"); }},
        {FileCall::Lease, FileAccess::Read,
         [](const Scene& s) {
             FileResult leased = FileResult::Done(FileCall::Lease);
             const bool taken = LeaseFile(s.handle, &leased) == Lease::Taken;
             EXPECT_EQ(taken, static_cast<bool>(leased));
             return leased;
         },
         [](const Scene& s) {
             // No lease was taken: another open for writing breaks nothing.
             const int other = ::open((s.folder / "file").c_str(), O_WRONLY | O_NONBLOCK);
             return other >= 0 && ::close(other) == 0;
         }},
        {FileCall::LeaseCheck, FileAccess::Read,
         [](const Scene& s) {
             FileResult leased = FileResult::Done(FileCall::Lease);
             return LeaseFile(s.handle, &leased) == Lease::Taken ? LeaseUnbroken(s.handle) : leased;
         },
         nothing},
        {FileCall::Inspect, FileAccess::Read,
         [](const Scene& s) {
             FileEntry entry;
             return InspectFile(s.handle, entry);
         },
         nothing},
        {FileCall::Read, FileAccess::Read,
         [](const Scene& s) {
             char byte = 0;
             return ReadFile(s.handle, &byte, 0);
         },
         nothing},
        {FileCall::Write, FileAccess::Write,
         [](const Scene& s) { return WriteFile(s.handle, "x", 1); },
         [](const Scene& s) { return ReadText(s.folder / "file") == ""; }},
        {FileCall::AtEnd, FileAccess::Read, [](const Scene& s) { return AtEndOfFile(s.handle); },
         nothing},
        {FileCall::ReadMetadata, FileAccess::Read,
         [](const Scene& s) {
             FileMetadata metadata;
             return ReadMetadata(s.handle, metadata);
         },
         nothing},
        {FileCall::MakePrivate, FileAccess::Write,
         [](const Scene& s) { return MakePrivate(s.handle); }, nothing},
        {FileCall::CopyOwnerAndMode, FileAccess::Write,
         [](const Scene& s) {
             FileEntry entry;
             entry.owner = ::geteuid();
             entry.group = ::getegid();
             entry.mode = 0604;
             return CopyOwnerAndMode(s.handle, entry);
         },
         [](const Scene& s) {
             FileEntry entry;
             return LookupFile((s.folder / "file").c_str(), entry) && entry.mode != 0604;
         }},
        {FileCall::CopyAttributes, FileAccess::Write,
         [](const Scene& s) { return CopyAttributes(s.handle, FileMetadata{}); }, nothing},
        {FileCall::FlushFile, FileAccess::Write, [](const Scene& s) { return FlushFile(s.handle); },
         nothing},
        {FileCall::MarkChanged, FileAccess::Read,
         [](const Scene& s) {
             // An old time first, so that the mark shows.
             const struct timeval earlier[2] = {{.tv_sec = 1'000'000'000, .tv_usec = 0},
                                                {.tv_sec = 1'000'000'000, .tv_usec = 0}};
             EXPECT_EQ(::utimes((s.folder / "file").c_str(), earlier), 0);
             return MarkFileChanged(s.handle);
         },
         [](const Scene& s) {
             struct stat status = {};
             return ::stat((s.folder / "file").c_str(), &status) == 0 &&
                    status.st_mtime == 1'000'000'000;
         }},
        {FileCall::Close, FileAccess::Read, [](const Scene& s) { return CloseFile(s.handle); },
         [](const Scene& s) {
             // A refused close still gives the file up.
             const FileHandle again = OpenFile((s.folder / "file").c_str(), FileAccess::Read,
                                               FileDisposition::OpenExisting);
             return again != InvalidFileHandle && CloseFile(again);
         }},
        {FileCall::Delete, FileAccess::Read,
         [](const Scene& s) { return DeleteFile((s.folder / "file").c_str()); },
         [](const Scene& s) { return Exists(s.folder / "file"); }},
        {FileCall::Rename, FileAccess::Read,
         [](const Scene& s) {
             return RenameFile((s.folder / "file").c_str(), (s.folder / "renamed").c_str());
         },
         [](const Scene& s) { return Exists(s.folder / "file") && !Exists(s.folder / "renamed"); }},
        {FileCall::Exchange, FileAccess::Read,
         [](const Scene& s) {
             WriteText(s.folder / "other", "other");
             return ExchangeFiles((s.folder / "file").c_str(), (s.folder / "other").c_str());
         },
         [](const Scene& s) { return ReadText(s.folder / "file") == ""; }},
        {FileCall::Replace, FileAccess::Read,
         [](const Scene& s) {
             WriteText(s.folder / "taken", "kept");
             return ReplaceFile((s.folder / "file").c_str(), (s.folder / "taken").c_str());
         },
         [](const Scene& s) {
             return Exists(s.folder / "file") && ReadText(s.folder / "taken") == "kept";
         }},
        {FileCall::FlushDirectory, FileAccess::Read,
         [](const Scene& s) {
             const FolderHandle folder = OpenFolder(s.folder.Path().c_str());
             const FileResult flushed = FlushFolder(folder);
             CloseFolder(folder);
             return flushed;
         },
         nothing},
        {FileCall::FlushFileSystem, FileAccess::Read,
         [](const Scene& s) {
             const FolderHandle folder = OpenFolder(s.folder.Path().c_str());
             const FileResult flushed = FlushFileSystem(folder);
             CloseFolder(folder);
             return flushed;
         },
         nothing},
        {FileCall::WriteAccess, FileAccess::Read,
         [](const Scene& s) { return MayWrite((s.folder / "file").c_str()); }, nothing},
        {FileCall::OwnerWriteAccess, FileAccess::Read,
         [](const Scene& s) { return OwnerMayWrite((s.folder / "file").c_str()); }, nothing},
        {FileCall::ListFolder, FileAccess::Read,
         [](const Scene& s) {
             const FolderHandle folder = OpenFolder(s.folder.Path().c_str());
             std::vector<std::string> names;
             const FileResult listed = ListFolder(folder, names);
             EXPECT_TRUE(!listed || names == std::vector<std::string>{"file"});
             CloseFolder(folder);
             return listed;
         },
         nothing},
        {FileCall::Lock, FileAccess::Read,
         [](const Scene& s) {
             WriteText(s.folder / "other", "");
             FileResult opened = FileResult::Done(FileCall::Open);
             const FileHandle handle =
                 OpenFile((s.folder / "other").c_str(), FileAccess::Read,
                          FileDisposition::OpenExisting, CreatePermissions::Default, &opened);
             EXPECT_EQ(handle != InvalidFileHandle, static_cast<bool>(opened));
             return handle != InvalidFileHandle ? CloseFile(handle) : opened;
         },
         nothing},
        // The link is tried only where the file system has no no-replace rename.
        {FileCall::Link, FileAccess::Read,
         [](const Scene& s) {
             ArmFileFault({FileCall::Rename, 1, EINVAL, ""});
             return RenameFile((s.folder / "file").c_str(), (s.folder / "renamed").c_str());
         },
         [](const Scene& s) { return Exists(s.folder / "file") && !Exists(s.folder / "renamed"); }},
    };
}

// How many kinds of call the seam knows: every one has a name.
std::size_t KindsOfCall() {
    std::size_t kinds = 0;
    while (std::string(FileCallName(static_cast<FileCall>(kinds))) != "?") {
        ++kinds;
    }
    return kinds;
}

TEST(FileFaultSeamTest, EveryCallFailsWithTheArmedErrorAndDoesNothing) {
    const auto cases = EveryCall();
    ASSERT_EQ(cases.size(), KindsOfCall()) << "a call without a case";
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(FileCallName(c.call));
        for (const bool armed : {false, true}) {
            const CurrentDirectoryGuard guard;
            const ScopedFileFaults faults;
            const ScratchFolder folder;
            WriteText(folder / "file", "");
            const Scene scene{folder, OpenFile((folder / "file").c_str(), c.access,
                                               FileDisposition::OpenExisting)};
            ASSERT_NE(scene.handle, InvalidFileHandle);
            if (armed) {
                ArmFileFault({c.call, 1, ENOSPC, ""});
            }
            const FileResult result = c.run(scene);
            EXPECT_EQ(static_cast<bool>(result), !armed) << (armed ? "armed" : "unarmed");
            if (armed) {
                EXPECT_EQ(result.error, ENOSPC);
                EXPECT_TRUE(c.untouched(scene));
            }
            ResetFileFaults();
            CloseFile(scene.handle); // may be closed already; then this merely fails
        }
    }
}

TEST(FileFaultSeamTest, OnlyTheNthMatchingCallFailsCountingFromArming) {
    const ScopedFileFaults faults;
    const ScratchFolder folder;
    for (const char* name : {"a.bin", "b.bin"}) {
        WriteText(folder / name, "data");
    }
    FileEntry entry;
    ASSERT_TRUE(LookupFile((folder / "a.bin").c_str(), entry)); // before arming: not counted

    ArmFileFault({FileCall::Lookup, 2, EACCES, ""});
    ArmFileFault({FileCall::Read, 1, EIO, "b.bin"});
    ArmFileFault({FileCall::Close, 1, EBADF, "b.bin"});

    EXPECT_TRUE(LookupFile((folder / "a.bin").c_str(), entry));
    const FileResult refused = LookupFile((folder / "a.bin").c_str(), entry);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, EACCES);
    EXPECT_TRUE(LookupFile((folder / "a.bin").c_str(), entry));

    // Calls on handles match the path the handle was opened with.
    const FileHandle a =
        OpenFile((folder / "a.bin").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    const FileHandle b =
        OpenFile((folder / "b.bin").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(a, InvalidFileHandle);
    ASSERT_NE(b, InvalidFileHandle);
    char byte = 0;
    EXPECT_TRUE(ReadFile(a, &byte, 1));
    const FileResult failed = ReadFile(b, &byte, 1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error, EIO);
    EXPECT_TRUE(ReadFile(b, &byte, 1));
    EXPECT_TRUE(CloseFile(a));
    const FileResult unclosed = CloseFile(b);
    EXPECT_FALSE(unclosed);
    EXPECT_EQ(unclosed.error, EBADF);

    ResetFileFaults();
    EXPECT_TRUE(LookupFile((folder / "a.bin").c_str(), entry));
    const FileHandle again =
        OpenFile((folder / "b.bin").c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(again, InvalidFileHandle);
    EXPECT_TRUE(ReadFile(again, &byte, 1));
    EXPECT_TRUE(CloseFile(again));
}

TEST(FileFaultSeamTest, TheObserverSeesEveryCallInOrderUntilReset) {
    const ScratchFolder folder;
    const std::string file = folder / "file";
    const std::string renamed = folder / "renamed";
    WriteText(file, "x");

    // Opened before the observer, which sees the flush alone.
    const FolderHandle opened = OpenFolder(folder.Path().c_str());
    ASSERT_NE(opened, InvalidFolderHandle);
    std::vector<std::pair<std::string, std::string>> seen;
    {
        const ScopedFileFaults faults;
        SetFileCallObserver([&seen](FileCall call, const std::string& path) {
            seen.emplace_back(FileCallName(call), path);
        });
        ArmFileFault({FileCall::FlushFile, 1, EIO, ""});

        FileEntry entry;
        LookupFile(file.c_str(), entry);
        const FileHandle handle =
            OpenFile(file.c_str(), FileAccess::Write, FileDisposition::OpenExisting);
        InspectFile(handle, entry);
        WriteFile(handle, "y", 1);
        FlushFile(handle); // refused, and still seen
        CopyOwnerAndMode(handle, entry);
        CloseFile(handle);
        RenameFile(file.c_str(), renamed.c_str());
        FlushFolder(opened);
        DeleteFile(renamed.c_str());
    }
    CloseFolder(opened);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Lookup", file},    {"Open", file},      {"Inspect", file},
        {"Write", file},     {"FlushFile", file}, {"CopyOwnerAndMode", file},
        {"Close", file},     {"Rename", file},    {"FlushDirectory", folder.Path()},
        {"Delete", renamed},
    };
    EXPECT_EQ(seen, expected);

    // The scope has ended: nothing is watched and nothing fails any more.
    seen.clear();
    WriteText(file, "x");
    const FileHandle handle =
        OpenFile(file.c_str(), FileAccess::Write, FileDisposition::OpenExisting);
    EXPECT_TRUE(FlushFile(handle));
    EXPECT_TRUE(CloseFile(handle));
    EXPECT_TRUE(seen.empty());
}

TEST(FileFaultSeamTest, AnObserverCanStopTheProcessBeforeTheCallHappens) {
    const ScratchFolder folder;
    const std::string file = folder / "file";
    const std::string renamed = folder / "renamed";
    WriteText(file, "x");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetFileCallObserver([](FileCall call, const std::string&) {
            if (call == FileCall::Rename) {
                ::_exit(42);
            }
        });
        RenameFile(file.c_str(), renamed.c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(renamed));
}

// Threads that open, read and close files of their own at once, each with a fault armed
// for its path: every one fails exactly its own nth read, and the observer sees every
// call. Under ThreadSanitizer this also holds the seam and the open records to their locks.
TEST(FileFaultSeamTest, CallsFromSeveralThreadsAreCountedAndMatchedByPath) {
    constexpr int Threads = 8;
    constexpr int Rounds = 60;
    constexpr int FailingRound = 25;
    const ScratchFolder folder;
    const ScopedFileFaults faults;
    std::atomic<int> observed = 0;
    SetFileCallObserver([&](FileCall, const std::string&) { ++observed; });
    for (int t = 0; t < Threads; ++t) {
        const std::string name = "file" + std::to_string(t);
        WriteText(folder / name, "data");
        ArmFileFault({FileCall::Read, FailingRound, EIO, "/" + name});
    }
    std::vector<std::vector<int>> failedRounds(Threads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                const std::string path = folder / ("file" + std::to_string(t));
                for (int round = 1; round <= Rounds; ++round) {
                    const FileHandle handle =
                        OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
                    char byte = 0;
                    if (handle == InvalidFileHandle || !ReadFile(handle, &byte, 1)) {
                        failedRounds[t].push_back(round);
                    }
                    CloseFile(handle);
                }
            });
        }
    }
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(failedRounds[t], std::vector<int>{FailingRound}) << "thread " << t;
    }
    EXPECT_EQ(observed, Threads * Rounds * 3);
}

// Calls that share a path, such as the flushes of one folder, are told apart by thread.
TEST(FileFaultSeamTest, AFaultForOneThreadCountsOnlyThatThreadsCalls) {
    const ScratchFolder folder;
    const ScopedFileFaults faults;
    const FolderHandle shared = OpenFolder(folder.Path().c_str());
    ASSERT_NE(shared, InvalidFolderHandle);
    std::vector<bool> results;
    std::promise<void> armed;
    std::thread other([&, go = armed.get_future()] {
        go.wait();
        for (int i = 0; i < 3; ++i) {
            results.push_back(static_cast<bool>(FlushFolder(shared)));
        }
    });
    ArmFileFault({FileCall::FlushDirectory, 2, EIO, "", other.get_id()});
    EXPECT_TRUE(FlushFolder(shared)) << "the main thread's calls are not counted";
    EXPECT_TRUE(FlushFolder(shared));
    armed.set_value();
    other.join();
    EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(FlushFolder(shared));
    CloseFolder(shared);
}

} // namespace
} // namespace corvane
