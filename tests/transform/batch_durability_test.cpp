#include "transform/batch_run.h"

#include "platform/files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x31415926;

struct Chosen {
    std::string name;
    Bytes plain;
};

// After a crash a file lies under its own name, old or new, or, new and complete, under
// the temporary name; never empty or partial under its own name. Between the swap and
// the removal the old content lies under the temporary name.
void ExpectRecoverable(const ScratchFolder& folder, const Chosen& file) {
    SCOPED_TRACE(file.name);
    const auto selected = ReadBytes(folder / file.name);
    const auto temporary = ReadBytes(folder / ("Temporary" + file.name));
    const Bytes transformed = test::Transformed(file.plain, Key);
    if (!selected) {
        EXPECT_EQ(temporary, transformed) << "gone from its name, so complete beside it";
    } else if (*selected == transformed) {
        if (temporary) {
            EXPECT_EQ(*temporary, file.plain) << "swapped, so the old content beside it";
        }
    } else {
        EXPECT_EQ(*selected, file.plain) << "neither the old content nor the new";
    }
}

// The files whose temporary file exists.
int TemporariesLeft(const ScratchFolder& folder, const std::vector<Chosen>& files) {
    int left = 0;
    for (const auto& file : files) {
        left += ReadBytes(folder / ("Temporary" + file.name)) ? 1 : 0;
    }
    return left;
}

struct KillCase {
    unsigned workers;
    int mostHalfDone; // temporary files left by the worst-placed kill, at least
};

// A child runs the batch and is killed before the nth file call, for every n in turn,
// until one run gets through all of them. One worker makes the six files one group, so
// that the kills fall at every step of a group, up to all six temporary files written
// and none yet swapped; with three workers the first files wait for each other once
// their temporary files exist, so that the kills also fall where groups are half done.
TEST(BatchDurability, AKillAtAnyCallLeavesEveryFileRecoverable) {
    const std::vector<Chosen> files = {
        {"a.txt", test::Pattern(5, 1)},    {"b.bin", test::Pattern(8, 2)},
        {"c.dat", test::Pattern(4099, 3)}, {"d", test::Pattern(1, 4)},
        {"e.txt", test::Pattern(700, 5)},  {"f.bin", test::Pattern(64, 6)},
    };
    for (const KillCase& c : {KillCase{1, 6}, KillCase{3, 3}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " at once");
        const test::ScopedRunWorkers workers(c.workers);
        int mostHalfDone = 0;
        int stop = 1;
        for (;; ++stop) {
            SCOPED_TRACE("killed before call " + std::to_string(stop));
            ScratchFolder folder;
            for (const auto& file : files) {
                WriteBytes(folder / file.name, file.plain);
            }
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::atomic<int> calls = 0;
                std::mutex mutex;
                std::condition_variable arrived;
                unsigned waiting = 0;
                SetFileCallObserver([&](FileCall call, const std::string& path) {
                    if (++calls == stop) {
                        ::raise(SIGKILL);
                    }
                    if (call != FileCall::Write || path.find("/Temporary") == std::string::npos) {
                        return;
                    }
                    std::unique_lock lock(mutex);
                    if (waiting < c.workers && ++waiting == c.workers) {
                        arrived.notify_all();
                    }
                    arrived.wait_for(lock, std::chrono::seconds(5),
                                     [&] { return waiting >= c.workers; });
                });
                std::vector<std::string> names;
                for (const auto& file : files) {
                    names.push_back(file.name);
                }
                test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key,
                               folder / "EncrLog.log");
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
            for (const auto& file : files) {
                ExpectRecoverable(folder, file);
            }
            mostHalfDone = std::max(mostHalfDone, TemporariesLeft(folder, files));
            if (finished) {
                for (const auto& file : files) {
                    EXPECT_EQ(ReadBytes(folder / file.name), test::Transformed(file.plain, Key));
                }
                break;
            }
            ASSERT_LT(stop, 2000) << "the run never finished";
        }
        EXPECT_GT(stop, 6 * 15) << "every call of every file was a place to die";
        EXPECT_GE(mostHalfDone, c.mostHalfDone) << "kills fell among files half done";
    }
}

// The new content and its name reach the device before the names are swapped; the file
// read is checked before and after the swap, the removal is flushed, and the log when it
// is closed. Both files stay open, the selected one leased, until the swap is decided.
TEST(BatchDurability, FlushesInProtocolOrder) {
    ScratchFolder folder;
    ScratchFolder logs;
    WriteBytes(folder / "doc", test::Pattern(77));
    const std::string full = folder / "doc";
    const std::string temporary = folder / "Temporarydoc";
    const std::string directory = folder.Path();
    const std::string log = logs / "EncrLog.log";
    std::vector<std::pair<std::string, std::string>> trace;
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            // The log's own open belongs to the page, not to the run.
            if (!(call == FileCall::Open && path == log)) {
                trace.emplace_back(FileCallName(call), path);
            }
        });
        test::RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key, log);
    }
    std::vector<std::pair<std::string, std::string>> expected = {
        {"OpenFolder", directory},
        {"Lookup", full},
        {"Open", full},
        {"Inspect", full},
        {"ReadMetadata", full},
        {"Read", full},
        {"AtEnd", full},
        {"Lease", full},
        {"Open", temporary},
        {"MakePrivate", temporary},
        {"Write", temporary},
        {"CopyOwnerAndMode", temporary},
        {"CopyAttributes", temporary},
        {"Inspect", temporary},
        {"FlushFile", temporary},
        {"FlushDirectory", directory},
        {"LeaseCheck", full},
        {"Lookup", full},
        {"Lookup", temporary},
        {"Exchange", full},
        {"LeaseCheck", full},
        {"Lookup", temporary},
        {"ReadMetadata", full},
        {"Lookup", full},
        {"MIDFLUSH", ""},
        {"Close", full},
        {"Delete", temporary},
        {"FlushDirectory", directory},
        {"Lookup", full},
        {"Close", temporary},
        {"Write", log},
        {"FlushFile", log},
        {"Close", log},
        {"Close", directory},
    };
    // Where the file system could write the delete before the swap, the swap is flushed
    // first.
    const FolderHandle handle = OpenFolder(directory.c_str());
    const bool keepsOrder = OneFlushCoversFileSystem(handle);
    CloseFolder(handle);
    const auto mid = std::find(expected.begin(), expected.end(),
                               std::pair<std::string, std::string>{"MIDFLUSH", ""});
    if (keepsOrder) {
        expected.erase(mid);
    } else {
        *mid = {"FlushDirectory", directory};
    }
    EXPECT_EQ(trace, expected);
}

// A group's new files reach the device, with their names, before any is swapped in, and
// the deletes before the first line. One
// flush of the file system serves the group where it covers everything written, each
// file's own flush and one of the folder elsewhere.
TEST(BatchDurability, AGroupFlushesInProtocolOrder) {
    ScratchFolder folder;
    ScratchFolder logs;
    const std::vector<std::string> names = {"a", "b"};
    for (const auto& name : names) {
        WriteBytes(folder / name, test::Pattern(30));
    }
    const std::string directory = folder.Path();
    const std::string log = logs / "EncrLog.log";
    const test::ScopedRunWorkers oneWorker(1);
    std::vector<std::pair<std::string, std::string>> trace;
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            if (!(call == FileCall::Open && path == log)) {
                trace.emplace_back(FileCallName(call), path);
            }
        });
        test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, log);
    }
    const FolderHandle handle = OpenFolder(directory.c_str());
    const bool oneFlush = OneFlushCoversFileSystem(handle);
    CloseFolder(handle);

    using Trace = std::vector<std::pair<std::string, std::string>>;
    Trace expected = {{"OpenFolder", directory}};
    const auto each =
        [&](const std::function<Trace(const std::string&, const std::string&)>& steps) {
            for (const auto& name : names) {
                const Trace more = steps(folder / name, folder / ("Temporary" + name));
                expected.insert(expected.end(), more.begin(), more.end());
            }
        };
    each([](const std::string& file, const std::string& temporary) {
        return Trace{{"Lookup", file},
                     {"Open", file},
                     {"Inspect", file},
                     {"ReadMetadata", file},
                     {"Read", file},
                     {"AtEnd", file},
                     {"Lease", file},
                     {"Open", temporary},
                     {"MakePrivate", temporary},
                     {"Write", temporary},
                     {"CopyOwnerAndMode", temporary},
                     {"CopyAttributes", temporary},
                     {"Inspect", temporary}};
    });
    if (oneFlush) {
        expected.emplace_back("FlushFileSystem", directory);
    } else {
        each([](const std::string&, const std::string& temporary) {
            return Trace{{"FlushFile", temporary}};
        });
        expected.emplace_back("FlushDirectory", directory);
    }
    each([](const std::string& file, const std::string& temporary) {
        return Trace{{"LeaseCheck", file},   {"Lookup", file},     {"Lookup", temporary},
                     {"Exchange", file},     {"LeaseCheck", file}, {"Lookup", temporary},
                     {"ReadMetadata", file}, {"Lookup", file}};
    });
    // The swaps flushed before the deletes where the file system could reorder them.
    if (!oneFlush) {
        expected.emplace_back("FlushDirectory", directory);
    }
    each([](const std::string& file, const std::string& temporary) {
        return Trace{{"Close", file}, {"Delete", temporary}};
    });
    expected.emplace_back("FlushDirectory", directory);
    each([](const std::string& file, const std::string& temporary) {
        return Trace{{"Lookup", file}, {"Close", temporary}};
    });
    const Trace end = {
        {"Write", log}, {"Write", log}, {"FlushFile", log}, {"Close", log}, {"Close", directory}};
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(trace, expected);
}

} // namespace
} // namespace corvane
