// A run whose process may start no thread (a low limit of processes for the user): the
// workers and the flushes in flight are made on the run's own thread, and every file is
// rewritten as with threads.
#include "tests/faults/fault_sandbox.h"
#include "tests/support/batch_runs.h"
#include "tests/support/scoped_run_workers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x1D2C3B4A;
constexpr uid_t Nobody = 65534;
const std::string Encrypted = "Status: the file was succesfully encrypted!";

TEST(ThreadLimit, ARunThatCanStartNoThreadRewritesEveryFileOnItsOwn) {
    // Several workers and groups of several files, on a file system where each file is
    // flushed alone: both would start threads.
    const ScopedRunWorkers workers(4);
    const ScopedRunGroupFiles groupFiles(8);
    const auto refused = RunInSandbox({}, [](const Sandbox& box) {
        const std::string folder = box.files + "/nobody";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(::chown(box.logs.c_str(), Nobody, Nobody), 0);
        std::vector<std::string> names;
        std::vector<Bytes> contents;
        for (int i = 0; i < 40; ++i) {
            names.push_back("file-" + std::to_string(i));
            contents.push_back(
                Pattern(100 + static_cast<std::size_t>(i) * 37, static_cast<unsigned>(i)));
            const std::string path = folder + "/" + names.back();
            WriteBytes(path, contents.back());
            ASSERT_EQ(::chown(path.c_str(), Nobody, Nobody), 0);
        }
        AsNobody([&] {
            // Root's threads do not count against the limit; nobody has this process.
            const rlimit one{1, 1};
            ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &one), 0);
            std::thread probe;
            EXPECT_THROW(probe = std::thread([] {}), std::system_error)
                << "the limit lets a thread start";
            RunBatch(RunDirection::Encrypt, folder, names, Key, box.logs + "/log");
        });
        const auto log = ReadBytes(box.logs + "/log");
        ASSERT_TRUE(log);
        std::string expected;
        for (std::size_t i = 0; i < names.size(); ++i) {
            expected += ExpectedLine(folder + "/" + names[i], Encrypted);
            EXPECT_EQ(ReadBytes(folder + "/" + names[i]), Transformed(contents[i], Key))
                << names[i];
        }
        EXPECT_EQ(std::string(log->begin(), log->end()), expected);
    });
    if (refused) {
        GTEST_SKIP() << *refused;
    }
}

} // namespace
} // namespace corvane::test
