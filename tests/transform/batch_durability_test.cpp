#include "transform/batch_run.h"

#include "files/file_fault_seam.h"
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
    const bool oneFlushCovers = test::OneFlushCovers(ScratchFolder().Path());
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
            // Lines come in order: the files after the last line that bear their new
            // content are the ones a kill left rewritten without a line.
            const auto log = ReadBytes(folder / "EncrLog.log");
            const auto lines =
                log ? static_cast<std::size_t>(std::count(log->begin(), log->end(), '\n')) : 0;
            std::size_t unlined = 0;
            for (std::size_t i = lines; i < files.size(); ++i) {
                unlined +=
                    ReadBytes(folder / files[i].name) == test::Transformed(files[i].plain, Key) ? 1
                                                                                                : 0;
            }
            EXPECT_LE(unlined, oneFlushCovers ? 1u : files.size() / c.workers)
                << "at most one file, or one group, rewritten without its line";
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

using Trace = std::vector<std::pair<FileCall, std::string>>;

// Where the first call of `call` on `path` (after `from`) came; the trace's end if none.
std::size_t Find(const Trace& trace, FileCall call, const std::string& path, std::size_t from = 0) {
    const auto at = std::find(trace.begin() + static_cast<std::ptrdiff_t>(from), trace.end(),
                              std::pair{call, path});
    return static_cast<std::size_t>(at - trace.begin());
}

// The orderings a group's durability rests on, for one file and for a group of three: the
// new files and their names reach the device before any swap; both names are looked at
// after that and before the swap, and the temporary one again between the swap and the
// delete; the file read stays open through its delete; where the file system may reorder
// a folder's changes, the swaps reach it before any delete and before any line; where it
// keeps order (and the log lies on it), each line comes right after its own swap; the
// deletes are flushed before the log is, and the log before it is closed.
TEST(BatchDurability, AGroupFlushesInProtocolOrder) {
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"doc"}, std::vector<std::string>{"a", "b", "c"}}) {
        SCOPED_TRACE(names.size());
        ScratchFolder folder;
        for (const auto& name : names) {
            WriteBytes(folder / name, test::Pattern(30));
        }
        const std::string directory = folder.Path();
        const std::string log = folder / "EncrLog.log";
        const test::ScopedRunWorkers oneWorker(1);
        Trace trace;
        {
            ScopedFileFaults faults;
            // Where each file is flushed alone, a group's flushes come from threads of
            // their own.
            std::mutex traced;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                const std::lock_guard lock(traced);
                trace.emplace_back(call, path);
            });
            test::RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, log);
        }
        const bool oneFlushCovers = test::OneFlushCovers(directory);

        const std::size_t firstExchange = Find(trace, FileCall::Exchange, folder / names.front());
        ASSERT_LT(firstExchange, trace.size());
        // Made durable before the first swap: each file's own flush, or the file system's.
        const bool fileSystemFlush =
            Find(trace, FileCall::FlushFileSystem, directory) < firstExchange;
        for (const auto& name : names) {
            if (!fileSystemFlush) {
                EXPECT_LT(Find(trace, FileCall::FlushFile, folder / ("Temporary" + name)),
                          firstExchange)
                    << name;
            }
        }
        const std::size_t durable = fileSystemFlush
                                        ? Find(trace, FileCall::FlushFileSystem, directory)
                                        : Find(trace, FileCall::FlushDirectory, directory);
        EXPECT_LT(durable, firstExchange);
        std::size_t line = 0;
        std::size_t lastDelete = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::string file = folder / names[i];
            const std::string temporary = folder / ("Temporary" + names[i]);
            const std::size_t exchange = Find(trace, FileCall::Exchange, file);
            const std::size_t remove = Find(trace, FileCall::Delete, temporary);
            line = Find(trace, FileCall::Write, log, line + 1);
            ASSERT_LT(line, trace.size());
            EXPECT_LT(Find(trace, FileCall::Lookup, file, durable), exchange)
                << "the name looked at before its swap";
            EXPECT_LT(Find(trace, FileCall::Lookup, temporary, durable), exchange)
                << "the temporary name looked at before the swap";
            EXPECT_LT(exchange, remove);
            EXPECT_LT(Find(trace, FileCall::Lookup, temporary, exchange), remove)
                << "the temporary name looked at again between the swap and the delete";
            const std::size_t closed = Find(trace, FileCall::Close, file);
            EXPECT_LT(closed, trace.size());
            EXPECT_GT(closed, remove) << "the file read stays open through its delete";
            EXPECT_LT(remove, line) << "the delete decides the line";
            lastDelete = std::max(lastDelete, remove);
            if (oneFlushCovers) {
                const std::size_t nextExchange =
                    i + 1 < names.size() ? Find(trace, FileCall::Exchange, folder / names[i + 1])
                                         : trace.size();
                EXPECT_LT(line, nextExchange) << "each line right after its own swap";
            } else {
                // The last look at both names comes after the flush of the swaps.
                const std::size_t swapsFlushed =
                    Find(trace, FileCall::FlushDirectory, directory, exchange);
                EXPECT_LT(swapsFlushed, remove);
                const std::size_t looked = Find(trace, FileCall::Lookup, file, swapsFlushed);
                EXPECT_LT(looked, remove) << "the name looked at again before its delete";
            }
        }
        const std::size_t deletesFlushed =
            Find(trace, FileCall::FlushDirectory, directory, lastDelete);
        const std::size_t logFlushed = Find(trace, FileCall::FlushFile, log);
        EXPECT_LT(deletesFlushed, logFlushed)
            << "the names are on the device before the log is flushed";
        EXPECT_LT(logFlushed, Find(trace, FileCall::Close, log)) << "the log flushed as it closes";
    }
}

} // namespace
} // namespace corvane
