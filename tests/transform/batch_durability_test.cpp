#include "transform/batch_run.h"

#include "platform/file_fault_seam.h"
#include "tests/transform/transform_test_support.h"

#include <csignal>
#include <gtest/gtest.h>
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

// After a crash a file may lie under its own name, old or new, or, new and complete, under
// the temporary name; never empty or partial under its own name.
void ExpectRecoverable(const ScratchFolder& folder, const Chosen& file) {
    SCOPED_TRACE(file.name);
    const auto selected = ReadBytes(folder / file.name);
    const auto temporary = ReadBytes(folder / ("Temporary" + file.name));
    const Bytes transformed = test::Transformed(file.plain, Key);
    if (!selected) {
        EXPECT_EQ(temporary, transformed) << "gone from its name, so complete beside it";
    } else if (*selected == transformed) {
        EXPECT_FALSE(temporary) << "renamed, so no temporary file left";
    } else {
        EXPECT_EQ(*selected, file.plain) << "neither the old content nor the new";
    }
}

// A child runs the batch and is killed before the nth file call, for every n in turn,
// until one run gets through all of them.
TEST(BatchDurability, AKillAtAnyCallLeavesEveryFileRecoverable) {
    const std::vector<Chosen> files = {
        {"a.txt", test::Pattern(5, 1)},
        {"b.bin", test::Pattern(8, 2)},
        {"c.dat", test::Pattern(4099, 3)},
    };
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
            int calls = 0;
            SetFileCallObserver([&](FileCall, const std::string&) {
                if (++calls == stop) {
                    ::raise(SIGKILL);
                }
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
        if (finished) {
            for (const auto& file : files) {
                EXPECT_EQ(ReadBytes(folder / file.name), test::Transformed(file.plain, Key));
            }
            break;
        }
        ASSERT_LT(stop, 1000) << "the run never finished";
    }
    EXPECT_GT(stop, 3 * 15) << "every call of every file was a place to die";
}

// The new content and its name reach the device before the old file goes; the rename
// is then flushed, and the log when it is closed.
TEST(BatchDurability, FlushesInProtocolOrder) {
    ScratchFolder folder;
    ScratchFolder logs;
    WriteBytes(folder / "doc", test::Pattern(77));
    const std::string full = folder / "doc";
    const std::string temporary = folder / "Temporarydoc";
    const std::string directory = folder.Path() + "/";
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
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Lookup", full},
        {"Open", full},
        {"Inspect", full},
        {"ReadMetadata", full},
        {"Read", full},
        {"AtEnd", full},
        {"Close", full},
        {"Open", temporary},
        {"MakePrivate", temporary},
        {"Write", temporary},
        {"CopyOwnerAndMode", temporary},
        {"CopyAttributes", temporary},
        {"FlushFile", temporary},
        {"Close", temporary},
        {"FlushDirectory", directory},
        {"Lookup", full},
        {"Delete", full},
        {"Rename", temporary},
        {"FlushDirectory", directory},
        {"Write", log},
        {"FlushFile", log},
        {"Close", log},
    };
    EXPECT_EQ(trace, expected);
}

} // namespace
} // namespace corvane
