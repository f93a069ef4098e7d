// Several files rewritten at once: no more than RunWorkers of them, the log still in the
// selection's order, and the same outcome for every file as one after the other.
#include "files/file_fault_seam.h"
#include "files/file_system_facts.h"
#include "tests/support/batch_runs.h"
#include "transform/block_file.h"
#include "transform/temporary_file.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace corvane {
namespace {

using test::Bytes;
using test::ExpectedLine;
using test::ReadBytes;
using test::RunBatch;
using test::ScopedRunWorkers;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x600DCAFE;
const char* const Encrypted = "Status: the file was succesfully encrypted!";

// The first file is held back until two later ones are written and flushed: the files
// after it go on, never more than three at once, yet none is swapped in, and no line is
// written, before the first file's.
TEST(BatchSchedule, UpToTheWorkersAtOnceAndEachLineOnceItsFileAndThoseBeforeAreDone) {
    constexpr unsigned Workers = 3;
    const ScopedRunWorkers workers(Workers);
    // Each file its own group, so that the files running at once are the workers.
    const test::ScopedRunGroupFiles fileByFile(1);
    ScratchFolder folder;
    ScratchFolder logs;
    const std::vector<std::string> names = {"first", "f1", "f2", "f3", "f4", "f5", "f6"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteBytes(folder / names[i], test::Pattern(100 + 300 * i, static_cast<unsigned>(i)));
    }
    const std::string log = logs / "EncrLog.log";

    std::mutex mutex;
    std::condition_variable flushed;
    std::set<std::string> begun;
    std::set<std::string> ready; // written and flushed, waiting for their turn
    std::set<std::string> done;  // the old content gone from under the temporary name
    std::vector<std::string> swapped;
    std::size_t running = 0;
    std::size_t mostRunning = 0;
    std::size_t linesWritten = 0;
    std::vector<std::string> linesBeforeTheirFile;
    std::string runLog;
    {
        ScopedFileFaults faults;
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            std::unique_lock lock(mutex);
            if (path == log) {
                if (call == FileCall::Write && !done.contains(folder / names.at(linesWritten++))) {
                    linesBeforeTheirFile.push_back(names[linesWritten - 1]);
                }
                return;
            }
            for (const auto& name : names) {
                if (path == folder / name && call == FileCall::Open && begun.insert(name).second) {
                    mostRunning = std::max(mostRunning, ++running);
                }
                if (path == folder / name && call == FileCall::Exchange) {
                    swapped.push_back(name);
                }
            }
            const std::size_t temporary = path.rfind("/Temporary");
            if (temporary != std::string::npos) {
                const std::string file = folder / path.substr(temporary + 10);
                if (call == FileCall::FlushFile) {
                    ready.insert(file);
                    flushed.notify_all();
                }
                // Or, where names cannot be swapped, the new content leaves it.
                if (call == FileCall::Delete || call == FileCall::Rename) {
                    done.insert(file);
                    --running;
                }
            }
            if (call == FileCall::Write && path == folder / "Temporaryfirst") {
                const bool laterReady = flushed.wait_for(lock, std::chrono::seconds(10), [&] {
                    return ready.contains(folder / "f1") && ready.contains(folder / "f2");
                });
                EXPECT_TRUE(laterReady) << "the files after the first waited for it";
                EXPECT_TRUE(done.empty()) << "a later file swapped in before the first";
            }
        });
        runLog = RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, log);
    }
    EXPECT_EQ(swapped, names) << "swapped in in the selection's order";
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected += ExpectedLine(folder / names[i], Encrypted);
        EXPECT_EQ(ReadBytes(folder / names[i]),
                  test::Transformed(test::Pattern(100 + 300 * i, static_cast<unsigned>(i)), Key));
    }
    EXPECT_EQ(runLog, expected);
    EXPECT_EQ(mostRunning, Workers);
    EXPECT_EQ(linesWritten, names.size());
    EXPECT_TRUE(linesBeforeTheirFile.empty());
}

// Where every call reads the folder entry by entry, each file begun lengthens the calls of
// the others: with 8 workers and groups of 128 asked for, a file is begun only once the one
// before it has left its temporary name.
TEST(BatchSchedule, OneFileAtATimeWhereEveryCallReadsTheFolderEntryByEntry) {
    const ScopedRunWorkers workers(8);
    const test::ScopedRunGroupFiles groups(128);
    ScratchFolder folder;
    ScratchFolder logs;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        names.push_back("file" + std::to_string(i));
        WriteBytes(folder / names.back(), test::Pattern(64 + i, static_cast<unsigned>(i)));
    }
    std::mutex mutex;
    std::set<std::string> inFlight; // begun, their temporary name not yet gone
    std::size_t mostInFlight = 0;
    std::string runLog;
    {
        ScopedFileFaults faults;
        PretendCallsReadFolderEntryByEntry(true);
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            const std::lock_guard lock(mutex);
            for (const auto& name : names) {
                if (call == FileCall::Open && path == folder / name) {
                    inFlight.insert(name);
                    mostInFlight = std::max(mostInFlight, inFlight.size());
                }
                if ((call == FileCall::Delete || call == FileCall::Rename) &&
                    path == folder / TemporaryName(name)) {
                    inFlight.erase(name);
                }
            }
        });
        runLog = RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, logs / "EncrLog.log");
        PretendCallsReadFolderEntryByEntry(std::nullopt);
    }
    EXPECT_EQ(mostInFlight, 1U);
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected += ExpectedLine(folder / names[i], Encrypted);
        EXPECT_EQ(ReadBytes(folder / names[i]),
                  test::Transformed(test::Pattern(64 + i, static_cast<unsigned>(i)), Key));
    }
    EXPECT_EQ(runLog, expected);
}

// A line that cannot be written: no file is swapped in after it and nothing more is
// written; the files begun and not yet swapped (in later groups too) are left as they
// were, and the run names the last file that holds new content. The second file is held
// back until the later groups have begun, so that such files exist.
TEST(BatchSchedule, ALineThatCannotBeWrittenStopsTheRunAfterTheFilesBegun) {
    const ScopedRunWorkers workers(3);
    ScratchFolder folder;
    ScratchFolder logs;
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteBytes(folder / names[i], test::Pattern(50 + i, static_cast<unsigned>(i)));
    }
    std::mutex mutex;
    std::condition_variable written;
    std::set<std::string> begun;
    std::optional<LogFailure> failure;
    std::string log;
    {
        ScopedFileFaults faults;
        ArmFileFault({FileCall::Write, 2, ENOSPC, "/EncrLog.log"});
        SetFileCallObserver([&](FileCall call, const std::string& path) {
            std::unique_lock lock(mutex);
            for (const auto& name : names) {
                if (call == FileCall::Write && path == folder / TemporaryName(name)) {
                    begun.insert(name);
                    written.notify_all();
                }
            }
            if (call == FileCall::Write && path == folder / "Temporaryb") {
                EXPECT_TRUE(written.wait_for(lock, std::chrono::seconds(10), [&] {
                    return begun.contains("d") && begun.contains("g");
                }));
            }
        });
        log = RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, logs / "EncrLog.log",
                       &failure);
    }
    EXPECT_EQ(log, ExpectedLine(folder / "a", Encrypted)) << "no line after the one that failed";
    ASSERT_TRUE(failure);
    const auto stopped = std::find(names.begin(), names.end(), failure->name);
    ASSERT_NE(stopped, names.end());
    // b's line failed: b is swapped in, and where the swaps of a group are flushed before
    // its lines, the rest of its group is too.
    const auto count = static_cast<std::size_t>(stopped - names.begin()) + 1;
    EXPECT_GE(count, 2u);
    EXPECT_LE(count, 3u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Bytes plain = test::Pattern(50 + i, static_cast<unsigned>(i));
        EXPECT_EQ(ReadBytes(folder / names[i]), i < count ? test::Transformed(plain, Key) : plain);
        EXPECT_FALSE(ReadBytes(folder / TemporaryName(names[i])));
    }
    EXPECT_TRUE(begun.contains("d") && begun.contains("g")) << "later groups were begun";
    EXPECT_EQ(failure->namesLeft, count < names.size());
}

struct FolderState {
    std::string log;
    std::vector<std::optional<Bytes>> files;
};

// A selection whose names meet: one name three times, and a name that is another's
// temporary name. Run four at a time, it leaves the files and the log as one file after
// the other does. The first rewrite of "a" lingers, so that a second one begun too early
// would meet it.
TEST(BatchSchedule, NamesThatMeetGiveWhatOneFileAfterTheOtherGives) {
    const std::vector<std::string> selection = {"a", "b", "a", "c", "Temporaryc", "a"};
    const std::vector<std::string> present = {"a",          "b",          "c",
                                              "Temporaryc", "Temporarya", "TemporaryTemporaryc"};
    const auto run = [&](unsigned workerCount) {
        const ScopedRunWorkers workers(workerCount);
        ScratchFolder folder;
        ScratchFolder logs;
        WriteBytes(folder / "a", test::Pattern(333, 1));
        WriteBytes(folder / "b", test::Pattern(20, 2));
        WriteBytes(folder / "c", test::Pattern(4096, 3));
        std::mutex mutex;
        std::condition_variable touched;
        std::thread::id lingering;
        bool lingered = false;
        bool touchedMeanwhile = false;
        FolderState state;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                std::unique_lock lock(mutex);
                if (path == folder / "a" && lingering != std::thread::id() &&
                    lingering != std::this_thread::get_id()) {
                    touchedMeanwhile = true;
                    touched.notify_all();
                }
                if (call == FileCall::Write && path == folder / "Temporarya" && !lingered) {
                    lingered = true;
                    lingering = std::this_thread::get_id();
                    touched.wait_for(lock, std::chrono::milliseconds(300),
                                     [&] { return touchedMeanwhile; });
                    lingering = std::thread::id();
                }
            });
            state.log = RunBatch(RunDirection::Encrypt, folder.Path(), selection, Key,
                                 logs / "EncrLog.log");
        }
        EXPECT_FALSE(touchedMeanwhile) << workerCount << " at once";
        // The same lines wherever the folder lies.
        for (std::size_t at; (at = state.log.find(folder.Path())) != std::string::npos;) {
            state.log.replace(at, folder.Path().size(), "FOLDER");
        }
        for (const auto& name : present) {
            state.files.push_back(ReadBytes(folder / name));
        }
        return state;
    };
    const FolderState alone = run(1);
    const FolderState together = run(4);
    EXPECT_EQ(together.log, alone.log);
    EXPECT_EQ(together.files, alone.files);
    // And that is the plain outcome: "a" encrypted three times is "a" encrypted once;
    // "Temporaryc" is gone with the rename of "c" before its turn comes.
    const std::vector<std::optional<Bytes>> files = {
        test::Transformed(test::Pattern(333, 1), Key),
        test::Transformed(test::Pattern(20, 2), Key),
        test::Transformed(test::Pattern(4096, 3), Key),
        std::nullopt,
        std::nullopt,
        std::nullopt,
    };
    EXPECT_EQ(alone.files, files);
    EXPECT_EQ(std::count(alone.log.begin(), alone.log.end(), '\n'), 6);
    EXPECT_NE(alone.log.find("FOLDER/Temporaryc"), std::string::npos);
    EXPECT_EQ(alone.log.find("Couldn't read"), alone.log.rfind("Couldn't read"));
}

// A file chosen twice is rewritten once, however many workers meet it: the second time
// would undo the first. Its later name gets the first one's line, success or not.
TEST(BatchSchedule, AFileChosenTwiceIsRewrittenOnce) {
    const Bytes plain = test::Pattern(21, 4);
    for (const unsigned workers : {1u, 4u}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + " at once" + (fails ? ", the write fails" : ""));
            const ScopedRunWorkers scoped(workers);
            ScratchFolder folder;
            ScratchFolder logs;
            WriteBytes(folder / "plan.txt", plain);
            WriteBytes(folder / "other", plain);
            std::string log;
            {
                ScopedFileFaults faults;
                if (fails) {
                    ArmFileFault({FileCall::Write, 1, ENOSPC, "/Temporaryplan.txt"});
                }
                log = RunBatch(RunDirection::Encrypt, folder.Path(),
                               {"plan.txt", "other", "plan.txt"}, Key, logs / "EncrLog.log");
            }
            const std::string status =
                fails ? "Status: Error! Couldn't write the encrypted file: Tempplan.txt"
                      : Encrypted;
            EXPECT_EQ(log, ExpectedLine(folder / "plan.txt", status) +
                               ExpectedLine(folder / "other", Encrypted) +
                               ExpectedLine(folder / "plan.txt", status));
            EXPECT_EQ(ReadBytes(folder / "plan.txt"),
                      fails ? plain : test::Transformed(plain, Key));
            EXPECT_EQ(test::Listing(folder.Path()),
                      (std::vector<std::string>{"other", "plan.txt"}));
        }
    }
}

struct GroupingCase {
    const char* name;
    std::vector<std::size_t> sizes;  // of the files, in selection order
    std::vector<std::size_t> groups; // how many files each group takes, in order
};

// One worker gathers the names into groups, up to MaxGroupFiles files, ending a group once it holds
// 5 MiB: the group's files are opened in order, then its lines come, and the next group
// begins only once the lines of the one before are written.
TEST(BatchSchedule, OneWorkerRewritesGroupByGroupEachLineAfterItsGroupsLastFlush) {
    const std::vector<GroupingCase> cases = {
        {"seventy small files: from eight, each group twice the last",
         std::vector<std::size_t>(70, 100),
         {8, 16, 32, 14}},
        {"a file of the limit ends its group",
         {100, 200, MaxFileSize, 300, MaxFileSize, MaxFileSize},
         {3, 2, 1}},
    };
    const ScopedRunWorkers oneWorker(1);
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ScratchFolder logs;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            names.push_back("g" + std::to_string(i));
            WriteBytes(folder / names.back(), test::Pattern(c.sizes[i], static_cast<unsigned>(i)));
        }
        const std::string log = logs / "EncrLog.log";
        // Each event: a file's first open (its index) or a line written (-1), in the order
        // they came.
        std::vector<int> events;
        std::set<std::string> seen;
        std::string runLog;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string& path) {
                if (path == log) {
                    if (call == FileCall::Write) {
                        events.push_back(-1);
                    }
                } else if (call == FileCall::Open) {
                    for (std::size_t i = 0; i < names.size(); ++i) {
                        if (path == folder / names[i] && seen.insert(names[i]).second) {
                            events.push_back(static_cast<int>(i));
                        }
                    }
                }
            });
            runLog = RunBatch(RunDirection::Encrypt, folder.Path(), names, Key, log);
        }
        // What each group should look like: its files begun in order, then all its lines,
        // and nothing of it afterwards.
        std::size_t at = 0;
        int next = 0;
        for (const std::size_t files : c.groups) {
            for (std::size_t k = 0; k < files; ++k, ++next) {
                ASSERT_LT(at, events.size());
                EXPECT_EQ(events[at++], next) << "files begun in order, within their group";
            }
            for (std::size_t k = 0; k < files; ++k) {
                ASSERT_LT(at, events.size());
                EXPECT_EQ(events[at++], -1) << "the group's lines, before the next file";
            }
        }
        EXPECT_EQ(at, events.size());
        std::string expected;
        for (std::size_t i = 0; i < names.size(); ++i) {
            expected += ExpectedLine(folder / names[i], Encrypted);
        }
        EXPECT_EQ(runLog, expected);
    }
}

} // namespace
} // namespace corvane
