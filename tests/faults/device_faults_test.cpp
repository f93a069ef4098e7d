// Runs on devices that refuse for real: a tmpfs that fills up under the temporary file,
// a log device that fills up, a mount made read-only after the choice.
#include "tests/faults/fault_sandbox.h"
#include "tests/support/batch_runs.h"
#include "tests/support/scoped_run_workers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/statvfs.h>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0xC0FFEE42;
const std::string Encrypted = "Status: the file was succesfully encrypted!";

std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs status = {};
    EXPECT_EQ(::statvfs(folder.c_str(), &status), 0);
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

TEST(DeviceFaults, DeviceFillsUpDuringTheTemporaryWrite) {
    SandboxOptions options;
    options.filesBytes = 64 << 10;
    const auto refused = RunInSandbox(options, [](const Sandbox& box) {
        const Bytes before = Pattern(100, 1);
        const Bytes large = Pattern(40000, 2);
        WriteBytes(box.files + "/before", before);
        WriteBytes(box.files + "/large", large);
        WriteBytes(box.files + "/empty", {});
        ASSERT_LT(FreeBytes(box.files), large.size()) << "the device must not hold a second copy";
        // One worker: beside it, the large file's partial temporary file could take the
        // room of the small one's.
        const ScopedRunWorkers oneWorker(1);

        const std::string log = RunBatch(RunDirection::Encrypt, box.files,
                                         {"before", "large", "empty"}, Key, box.logs + "/log");
        EXPECT_EQ(log, ExpectedLine(box.files + "/before", Encrypted) +
                           ExpectedLine(box.files + "/large",
                                        "Status: Error! Couldn't write the encrypted file: "
                                        "Templarge") +
                           ExpectedLine(box.files + "/empty", Encrypted));
        EXPECT_EQ(ReadBytes(box.files + "/large"), large) << "the selected file is untouched";
        EXPECT_EQ(ReadBytes(box.files + "/before"), Transformed(before, Key));
        EXPECT_EQ(ReadBytes(box.files + "/empty"), Bytes{});
        EXPECT_FALSE(ReadBytes(box.files + "/Temporarybefore"));
        EXPECT_FALSE(ReadBytes(box.files + "/Temporaryempty"));
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

// The first line that no longer fits stops the run: the files up to it are rewritten,
// the ones after it stay as they were, and the log keeps what reached it.
TEST(DeviceFaults, LogDeviceFillsUpAndTheRunStopsThere) {
    SandboxOptions options;
    options.logsBytes = 4096;
    const auto refused = RunInSandbox(options, [](const Sandbox& box) {
        std::vector<std::string> names;
        std::string expected;
        for (unsigned i = 0; i < 60; ++i) {
            names.push_back("file-" + std::to_string(i));
            WriteBytes(box.files + "/" + names.back(), Pattern(50 + i, i));
            expected += ExpectedLine(box.files + "/" + names.back(), Encrypted);
        }
        const std::size_t lineSize = ExpectedLine(box.files + "/file-0", Encrypted).size();
        ASSERT_GT(expected.size(), 4096u);

        std::optional<LogFailure> failure;
        const std::string log =
            RunBatch(RunDirection::Encrypt, box.files, names, Key, box.logs + "/log", &failure);
        EXPECT_EQ(log.size(), 4096u) << "the log fills its device";
        EXPECT_EQ(log, expected.substr(0, log.size()));
        // The file whose line was cut short is rewritten, and so are the files begun while
        // it was: the first ones, ending where the run says it stopped. The rest are as
        // they were.
        const std::size_t cutShort = 4096 / lineSize;
        ASSERT_TRUE(failure);
        const auto stopped = std::find(names.begin(), names.end(), failure->name);
        ASSERT_NE(stopped, names.end());
        const auto begun = static_cast<std::size_t>(stopped - names.begin()) + 1;
        EXPECT_GT(begun, cutShort);
        EXPECT_EQ(failure->namesLeft, begun < names.size());
        for (unsigned i = 0; i < names.size(); ++i) {
            const Bytes plain = Pattern(50 + i, i);
            EXPECT_EQ(ReadBytes(box.files + "/" + names[i]),
                      i < begun ? Transformed(plain, Key) : plain)
                << names[i];
        }
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

TEST(DeviceFaults, FolderRemountedReadOnlyBetweenTheChoiceAndTheRun) {
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::vector<std::string> names = {"a", "b.txt", "c"};
        for (unsigned i = 0; i < names.size(); ++i) {
            WriteBytes(box.files + "/" + names[i], Pattern(1000 * i + 3, i));
        }
        RemountReadOnly(box.files);

        const std::string log =
            RunBatch(RunDirection::Decrypt, box.files, names, Key, box.logs + "/log");
        std::string expected;
        for (const auto& name : names) {
            expected +=
                ExpectedLine(box.files + "/" + name,
                             "Status: Error! Couldn't write the decrypted file: Temp" + name);
        }
        EXPECT_EQ(log, expected);
        for (unsigned i = 0; i < names.size(); ++i) {
            EXPECT_EQ(ReadBytes(box.files + "/" + names[i]), Pattern(1000 * i + 3, i));
        }
        EXPECT_EQ(Listing(box.files), names) << "nothing was left beside them";
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

} // namespace
} // namespace corvane::test
