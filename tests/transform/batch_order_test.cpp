// The order of a run's steps between files: a name looked at again just before its
// original is deleted, a name that is another file's temporary name kept out of that
// file's way, and a run that fits in the descriptors it may have.
#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ExpectedLine;
using test::ReadBytes;
using test::RunBatch;
using test::ScopedRunWorkers;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x0BADF00D;
const char* const Encrypted = "Status: the file was succesfully encrypted!";
const char* const Unreadable = "Status: Error! Couldn't read the file.";

// An editor saves over "a" after its swap and before its original is deleted: where the
// swaps are flushed before the deletes, that is while the folder is flushed, elsewhere
// right after the swap. The editor's version keeps the name, the original stays beside
// it, and the line says the file was not read; "b" of the same group goes through.
TEST(BatchOrder, ASaveBetweenTheSwapAndTheDeleteKeepsTheOriginalBeside) {
    const ScopedRunWorkers oneWorker(1);
    ScratchFolder folder;
    ScratchFolder logs;
    const Bytes original = test::Pattern(300, 1);
    const Bytes saved = test::Pattern(20, 9);
    WriteBytes(folder / "a", original);
    WriteBytes(folder / "b", test::Pattern(40, 2));
    const FileCall moment =
        test::OneFlushCovers(folder.Path()) ? FileCall::ReadMetadata : FileCall::FlushDirectory;
    bool swapped = false;
    bool savedOver = false;
    std::string log;
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            if (call == FileCall::Exchange && path == folder / "a") {
                swapped = true;
            } else if (swapped && !savedOver && call == moment) {
                savedOver = true;
                WriteBytes(folder / "a.saving", saved);
                std::filesystem::rename(folder / "a.saving", folder / "a");
            }
        });
        log = RunBatch(RunDirection::Encrypt, folder.Path(), {"a", "b"}, Key, logs / "EncrLog.log");
    }
    ASSERT_TRUE(savedOver);
    EXPECT_EQ(ReadBytes(folder / "a"), saved);
    EXPECT_EQ(ReadBytes(folder / "Temporarya"), original);
    EXPECT_EQ(ReadBytes(folder / "b"), test::Transformed(test::Pattern(40, 2), Key));
    EXPECT_EQ(log, ExpectedLine(folder / "a", Unreadable) + ExpectedLine(folder / "b", Encrypted));
}

// "Temporarya" is chosen beside "a": while a's original lies under that name, between the
// swap and the delete, the later file must not be begun, or it would rewrite a's original
// as a file of its own. a's worker is held at that delete; the other worker's calls on
// the name are held until then, so that a later file begun too early meets the window.
// (Chosen names need not exist: another program may have removed one since.)
TEST(BatchOrder, ANameThatIsAnEarlierFilesTemporaryNameWaitsForThatFile) {
    const ScopedRunWorkers workers(2);
    const test::ScopedRunGroupFiles fileByFile(1);
    ScratchFolder folder;
    ScratchFolder logs;
    const Bytes plain = test::Pattern(500, 3);
    WriteBytes(folder / "a", plain);
    const std::thread::id planner = std::this_thread::get_id();
    std::thread::id rewritingA;
    std::mutex mutex;
    std::condition_variable changed;
    bool atDelete = false;
    bool deleted = false;
    bool touchedInTheWindow = false;
    std::string log;
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            std::unique_lock lock(mutex);
            const std::thread::id self = std::this_thread::get_id();
            if (call == FileCall::Open && path == folder / "a" && rewritingA == std::thread::id()) {
                rewritingA = self;
            }
            if (call == FileCall::Delete && path == folder / "Temporarya" && !deleted) {
                atDelete = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::milliseconds(300),
                                 [&] { return touchedInTheWindow; });
                deleted = true;
                changed.notify_all();
                return;
            }
            const bool later =
                path == folder / "TemporaryTemporarya" || path == folder / "Temporarya";
            if (later && self != planner && self != rewritingA && !deleted) {
                changed.wait_for(lock, std::chrono::seconds(5), [&] { return atDelete; });
                if (!deleted) {
                    touchedInTheWindow = true;
                    changed.notify_all();
                }
            }
        });
        log = RunBatch(RunDirection::Encrypt, folder.Path(), {"a", "Temporarya"}, Key,
                       logs / "EncrLog.log");
    }
    EXPECT_TRUE(atDelete);
    EXPECT_FALSE(touchedInTheWindow) << "the later file was begun while a's original bore its name";
    EXPECT_EQ(ReadBytes(folder / "a"), test::Transformed(plain, Key));
    EXPECT_FALSE(ReadBytes(folder / "Temporarya")) << "gone with a's rename, before its turn";
    EXPECT_EQ(log, ExpectedLine(folder / "a", Encrypted) +
                       ExpectedLine(folder / "Temporarya", Unreadable));
}

// A file that finds no descriptor to spare is taken again in the next group, never
// failed for the process's own want of descriptors.
TEST(BatchOrder, AFileThatFindsNoDescriptorIsTakenAgain) {
    for (const int error : {EMFILE, ENFILE}) {
        for (const char* const faulted : {"/f2", "/Temporaryf2"}) {
            SCOPED_TRACE(std::string(faulted) + (error == EMFILE ? " EMFILE" : " ENFILE"));
            const ScopedRunWorkers oneWorker(1);
            ScratchFolder folder;
            ScratchFolder logs;
            std::vector<std::string> names;
            std::string expected;
            for (int i = 0; i < 5; ++i) {
                names.push_back("f" + std::to_string(i));
                WriteBytes(folder / names.back(), test::Pattern(90, static_cast<unsigned>(i)));
                expected += ExpectedLine(folder / names.back(), Encrypted);
            }
            std::string log;
            {
                ScopedFileFaults faults;
                ArmFileFault({FileCall::Open, 1, error, faulted});
                log = RunBatch(RunDirection::Encrypt, folder.Path(), names, Key,
                               logs / "EncrLog.log");
            }
            EXPECT_EQ(log, expected);
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(ReadBytes(folder / names[static_cast<std::size_t>(i)]),
                          test::Transformed(test::Pattern(90, static_cast<unsigned>(i)), Key));
            }
        }
    }
}

// A thousand small files with eight workers under a low descriptor limit: every file is
// rewritten, none blamed for the descriptors the run itself holds.
TEST(BatchOrder, ALowDescriptorLimitFailsNoFile) {
    constexpr int Files = 1000;
    for (const rlim_t limit : {rlim_t{64}, rlim_t{256}}) {
        SCOPED_TRACE(limit);
        ScratchFolder folder;
        ScratchFolder logs;
        std::vector<std::string> names;
        std::string expected;
        for (int i = 0; i < Files; ++i) {
            const std::string digits = std::to_string(i);
            names.push_back(std::string(3 - digits.size(), '0') + digits);
            WriteBytes(folder / names.back(), test::Pattern(64, static_cast<unsigned>(i)));
            expected += ExpectedLine(folder / names.back(), Encrypted);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit low{limit, limit};
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
                ::_exit(3);
            }
            RunWorkers = 8;
            RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, logs / "EncrLog.log");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto log = ReadBytes(logs / "EncrLog.log");
        ASSERT_TRUE(log);
        EXPECT_EQ(std::string(log->begin(), log->end()), expected);
        for (int i = 0; i < Files; i += 97) {
            EXPECT_EQ(ReadBytes(folder / names[static_cast<std::size_t>(i)]),
                      test::Transformed(test::Pattern(64, static_cast<unsigned>(i)), Key));
        }
    }
}

} // namespace
} // namespace corvane
