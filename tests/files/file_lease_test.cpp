#include "files/file_leases.h"
#include "files/file_services.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using test::ScratchFolder;
using test::WriteText;

// A break is signalled with SIGIO, whose default ends the process: the handler must be in
// place before any thread takes a lease, and a break must then only show in LeaseUnbroken.
TEST(FileLeases, ABreakIsCaughtFromTheProgramsStartAndOnlyShowsInTheLease) {
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL) << "no lease taken yet, and SIGIO not caught";

    const ScratchFolder scratch;
    const std::string path = scratch / "leased";
    WriteText(path, "old");
    const FileHandle handle =
        OpenFile(path.c_str(), FileAccess::Read, FileDisposition::OpenExisting);
    ASSERT_NE(handle, InvalidFileHandle);
    ASSERT_EQ(LeaseFile(handle), Lease::Taken);
    EXPECT_TRUE(LeaseUnbroken(handle));

    // Another process opens the file for writing: its open waits for the lease to go.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Its copy of the handle would hold the lease open past the parent's close.
        ::close(handle);
        const int opened = ::open(path.c_str(), O_WRONLY);
        ::_exit(opened >= 0 ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LeaseUnbroken(handle) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(LeaseUnbroken(handle));
    EXPECT_TRUE(CloseFile(handle));
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace corvane
