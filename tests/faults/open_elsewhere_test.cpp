// Another process that has the chosen file open, or opens it during its rewrite: a writer
// breaks the read lease, the run notices, and the file is left to that process untouched;
// a reader neither waits nor costs the file.
#include "files/file_fault_seam.h"
#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {
namespace {

constexpr CipherKey Key = 0x1EA5E0FF;
const std::string Encrypted = "Status: the file was succesfully encrypted!";
const std::string Unreadable = "Status: Error! Couldn't read the file.";
const std::string Line = "a line from another program\n";

// Why the kernel offers no read lease here, if it does not.
std::optional<std::string> NoLease(const ScratchFolder& folder) {
    WriteBytes(folder / "probe", {1});
    const int descriptor = ::open((folder / "probe").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "cannot open a probe file";
    }
    const bool leased = ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0;
    const int error = errno;
    ::close(descriptor);
    std::filesystem::remove(folder / "probe");
    if (!leased) {
        return std::string("no read lease on this file system: ") + std::strerror(error);
    }
    return std::nullopt;
}

// A child that opens `path` for appending, with the blocking open any program makes, adds
// a line and exits. Returns its pid.
pid_t AppendInChild(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Another program holds none of the run's files: a copy of the leased one would
        // keep the lease alive after the run lets it go.
        ::close_range(3, ~0U, 0);
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (descriptor < 0) {
            ::_exit(1);
        }
        const bool written =
            ::write(descriptor, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size());
        ::_exit(written ? 0 : 2);
    }
    return child;
}

void ExpectExitedWell(pid_t child) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The locks and leases the kernel lists for this process's descriptors on the file (the
// run's among them), from /proc/self/fdinfo: each is printed under the inode's lock in one
// go. /proc/locks walks every lock on the machine a page at a time and, while other
// programs take and drop theirs, can pass over a line that was there all along.
std::vector<std::string> LocksHeldOn(const struct stat& file) {
    std::vector<std::string> locks;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        struct stat status = {};
        if (::stat(entry.path().c_str(), &status) != 0 || status.st_dev != file.st_dev ||
            status.st_ino != file.st_ino) {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.starts_with("lock:")) {
                locks.push_back(line);
            }
        }
    }
    return locks;
}

// Whether the kernel has a lease on the file being broken: an open for writing waits on it.
bool LeaseBreaking(const struct stat& file) {
    for (const std::string& lock : LocksHeldOn(file)) {
        if (lock.find("LEASE") != std::string::npos && lock.find("BREAKING") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether the child has ended, left to be reaped.
bool Ended(pid_t child) {
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// What a child is doing, as the kernel tells it, and the locks on the file: for a wait on
// the lease that did not come.
std::string Diagnosis(pid_t child, const struct stat& file) {
    std::string report;
    const std::string proc = "/proc/" + std::to_string(child);
    for (const char* part : {"/stat", "/wchan", "/syscall", "/stack"}) {
        std::ifstream source(proc + part);
        const std::string content((std::istreambuf_iterator<char>(source)), {});
        report += proc + part + ": " + (source ? content : std::string("(unreadable)")) + "\n";
    }
    for (const std::string& lock : LocksHeldOn(file)) {
        report += "fdinfo " + lock + "\n";
    }
    return report;
}

Bytes WithLine(Bytes bytes) {
    bytes.insert(bytes.end(), Line.begin(), Line.end());
    return bytes;
}

// A file another process holds open is refused before anything is written; the process
// goes on writing to it, and the next file is rewritten as usual.
TEST(OpenElsewhere, AFileHeldOpenByAnotherProcessIsRefused) {
    ScratchFolder folder;
    if (const auto why = NoLease(folder)) {
        GTEST_SKIP() << *why;
    }
    const Bytes held = Pattern(500, 1);
    const Bytes next = Pattern(70, 2);
    WriteBytes(folder / "held", held);
    WriteBytes(folder / "next", next);
    int opened[2];
    int done[2];
    ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    // The child has the file open before the run starts, and writes once it has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int descriptor = ::open((folder / "held").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        char byte = 0;
        if (descriptor < 0 || ::write(opened[1], "o", 1) != 1 || ::read(done[0], &byte, 1) != 1) {
            ::_exit(1);
        }
        ::_exit(::write(descriptor, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size())
                    ? 0
                    : 2);
    }
    ::close(opened[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(opened[0], &byte, 1), 1) << "the child could not open the file";
    const std::string log = RunBatch(RunDirection::Encrypt, folder.Path(), {"held", "next"}, Key,
                                     folder / "EncrLog.log");
    ASSERT_EQ(::write(done[1], "w", 1), 1);
    ExpectExitedWell(child);
    ::close(opened[0]);
    ::close(done[1]);

    EXPECT_EQ(log,
              ExpectedLine(folder / "held", Unreadable) + ExpectedLine(folder / "next", Encrypted));
    EXPECT_EQ(ReadBytes(folder / "held"), WithLine(held)) << "its writes reach the named file";
    EXPECT_FALSE(ReadBytes(folder / "Temporaryheld"));
    EXPECT_EQ(ReadBytes(folder / "next"), Transformed(next, Key));
}

// A process that opens the file while it is rewritten waits for the run, which stops with
// the file untouched; its write then lands in the file under the name.
TEST(OpenElsewhere, AnOpenDuringTheRewriteStopsIt) {
    ScratchFolder folder;
    if (const auto why = NoLease(folder)) {
        GTEST_SKIP() << *why;
    }
    const Bytes plain = Pattern(900, 3);
    for (const FileCall moment : {FileCall::Write, FileCall::Exchange}) {
        SCOPED_TRACE(FileCallName(moment));
        WriteBytes(folder / "doc", plain);
        struct stat status = {};
        ASSERT_EQ(::stat((folder / "doc").c_str(), &status), 0);
        pid_t child = -1;
        std::string log;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string&) {
                if (call != moment || child >= 0) {
                    return;
                }
                child = AppendInChild(folder / "doc");
                // On until the kernel has the child's open waiting on the lease; a child
                // that has ended opened the file without waiting.
                const auto start = std::chrono::steady_clock::now();
                const auto until = start + std::chrono::seconds(20);
                bool breaking = LeaseBreaking(status);
                while (!breaking && !Ended(child) && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    breaking = LeaseBreaking(status);
                }
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                EXPECT_TRUE(breaking)
                    << "the open never reached the lease, after " << waited.count() << " ms\n"
                    << Diagnosis(child, status);
            });
            log = RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key,
                           folder / "EncrLog.log");
        }
        ASSERT_GE(child, 0);
        ExpectExitedWell(child);
        EXPECT_EQ(log, ExpectedLine(folder / "doc", Unreadable));
        EXPECT_EQ(ReadBytes(folder / "doc"), WithLine(plain));
        EXPECT_FALSE(ReadBytes(folder / "Temporarydoc")) << "the new file is removed";
    }
}

// A child that opens `path` for reading, with the blocking open any program makes, and
// exits 0 when it reads `expected` whole. Returns its pid.
pid_t ReadInChild(const std::string& path, const Bytes& expected) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close_range(3, ~0U, 0);
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            ::_exit(1);
        }
        Bytes content(expected.size() + 1);
        const ssize_t got = ::read(descriptor, content.data(), content.size());
        content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        ::_exit(content == expected ? 0 : 2);
    }
    return child;
}

// A program that only reads (a thumbnailer, an indexer, a backup), before the run or while
// the file is rewritten, neither waits for the run nor costs the file: it reads the old
// content whole, and the file is rewritten.
TEST(OpenElsewhere, AReaderNeitherWaitsNorCostsTheFile) {
    ScratchFolder folder;
    if (const auto why = NoLease(folder)) {
        GTEST_SKIP() << *why;
    }
    const Bytes plain = Pattern(900, 4);
    {
        SCOPED_TRACE("held open for reading from before the run");
        WriteBytes(folder / "held", plain);
        const int reader = ::open((folder / "held").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const std::string log =
            RunBatch(RunDirection::Encrypt, folder.Path(), {"held"}, Key, folder / "EncrLog.log");
        EXPECT_EQ(log, ExpectedLine(folder / "held", Encrypted));
        EXPECT_EQ(ReadBytes(folder / "held"), Transformed(plain, Key));
        Bytes old(plain.size());
        EXPECT_EQ(::pread(reader, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
        EXPECT_EQ(old, plain) << "the reader keeps the old content";
        ::close(reader);
    }
    for (const FileCall moment : {FileCall::Write, FileCall::Exchange}) {
        SCOPED_TRACE(FileCallName(moment));
        WriteBytes(folder / "doc", plain);
        pid_t child = -1;
        bool waited = false;
        std::string log;
        {
            ScopedFileFaults faults;
            SetFileCallObserver([&](FileCall call, const std::string&) {
                if (call != moment || child >= 0) {
                    return;
                }
                child = ReadInChild(folder / "doc", plain);
                // A reader that waited on a lease would still be waiting: the run is here.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                int status = 0;
                while (::waitpid(child, &status, WNOHANG) == 0) {
                    if (std::chrono::steady_clock::now() > until) {
                        waited = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                EXPECT_TRUE(!waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            });
            log = RunBatch(RunDirection::Encrypt, folder.Path(), {"doc"}, Key,
                           folder / "EncrLog.log");
        }
        ASSERT_GE(child, 0);
        EXPECT_FALSE(waited) << "the reader waited for the run";
        if (waited) {
            ExpectExitedWell(child);
        }
        EXPECT_EQ(log, ExpectedLine(folder / "doc", Encrypted));
        EXPECT_EQ(ReadBytes(folder / "doc"), Transformed(plain, Key));
        EXPECT_FALSE(ReadBytes(folder / "Temporarydoc"));
    }
}

} // namespace
} // namespace corvane::test
