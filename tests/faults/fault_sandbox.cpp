/*
 * Runs a test body in a forked child with private tmpfs mounts and turns the child's end into a
 * result for the calling test. RunInSandbox makes the folders and a pipe, forks, and waits with a
 * time limit while RunChild mounts, runs the body and exits. The exit code tells pass, failure and
 * skip apart, and the pipe carries the reason for a skip. Inside the body, AsUser and CanRead fork
 * once more to act under another identity, so the body itself stays root.
 */
#include "tests/faults/fault_sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::test {

namespace {

// The child's exit codes.
constexpr int Passed = 0;
constexpr int Failed = 1;
// Must differ from the other two codes: RunInSandbox and AsUser recognise a refusal by it alone.
constexpr int Skipped = 77;

// AsNobody uses this number for both the user and the group.
constexpr uid_t NobodyId = 65534;

// The child's end of the pipe that carries a skip reason to the parent.
int ReasonPipe = -1;

// Reads errno, so call it before anything else that could change errno.
std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Leaves by _exit, so exit handlers and static destructors copied from the parent do not run in
// the child. _exit does not flush stdio either, hence the explicit flush, without which failure
// messages could be lost.
[[noreturn]] void EndChild(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

void MountTmpfs(const std::string& folder, std::size_t bytes, const char* mode) {
    // With 65536 bytes and mode 0755 this gives "size=65536,mode=0755".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=" + mode;
    if (::mount("corvane-faults", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        SkipSandbox(Failure("the machine refuses a tmpfs mount"));
    }
}

// Leaving uid 0 clears every capability; make sure none is left in effect.
bool WithoutCapabilities() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0) {
            // The search starts at 7, just past "CapEff:". A value of 0000000000000000 leaves
            // nothing but zeros and blanks, so the answer is true; a single other hex digit makes
            // it false. If the line is not found the answer is false too, and AsUser then skips.
            return line.find_first_not_of("0 \t", 7) == std::string::npos;
        }
    }
    return false;
}

[[noreturn]] void RunChild(const Sandbox& sandbox, const SandboxOptions& options,
                           const std::function<void(const Sandbox&)>& body) {
    if (::unshare(CLONE_NEWNS) != 0) {
        SkipSandbox(Failure("the machine refuses a private mount namespace (unshare)"));
    }
    // Nothing mounted from here on reaches the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        SkipSandbox(Failure("the machine refuses private mount propagation"));
    }
    MountTmpfs(sandbox.files, options.filesBytes, "0755");
    // Writable by everyone, so that a part run through AsUser can create its log here.
    MountTmpfs(sandbox.logs, options.logsBytes, "0777");
    // An exception that escaped would carry the child back into its copy of the test runner, so it
    // is recorded as a failure instead.
    try {
        body(sandbox);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the sandbox's body threw: " << error.what();
    }
    // The parent cannot see failures recorded in the child's memory; the exit code is what reports
    // them.
    EndChild(::testing::Test::HasFailure() ? Failed : Passed);
}

std::string ReadAll(int descriptor) {
    std::string text;
    char chunk[256];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a read error both end the loop with the text gathered so far.
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// Waits for the child, killing it once its time is up. Returns its wait status, or
// nothing when it had to be killed.
std::optional<int> Reap(pid_t child, int secondsAllowed) {
    // A steady clock, so that setting the system time does not move the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secondsAllowed);
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the child runs, which lets the loop check the deadline
        // between looks, 5 ms apart.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        // Checked after waitpid, so a child that has already ended is reported by its status even
        // when the time is up. After the kill, the second waitpid collects the child so that no
        // zombie remains.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::optional<std::string> RunInSandbox(const SandboxOptions& options,
                                        const std::function<void(const Sandbox&)>& body) {
    // A writable array, because mkdtemp replaces the X's in place.
    char base[] = "/tmp/corvane-faults-XXXXXX";
    if (::mkdtemp(base) == nullptr) {
        return Failure("no scratch folder");
    }
    // Open to all, so that a part run as nobody reaches the mounts.
    ::chmod(base, 0755);
    const Sandbox sandbox{std::string(base) + "/files", std::string(base) + "/logs"};
    ::mkdir(sandbox.files.c_str(), 0755);
    ::mkdir(sandbox.logs.c_str(), 0755);

    int reason[2];
    if (::pipe(reason) != 0) {
        return Failure("no pipe");
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reason[0]);
        // Set in the child alone; processes it forks inherit the descriptor and can report a
        // reason through it directly.
        ReasonPipe = reason[1];
        RunChild(sandbox, options, body);
    }
    ::close(reason[1]);
    std::optional<std::string> refused;
    if (child < 0) {
        refused = Failure("cannot fork");
    } else {
        const std::optional<int> status = Reap(child, options.secondsAllowed);
        // Reads until no process holds the write end any more, which is why the parent closed its
        // own copy first.
        const std::string skipReason = ReadAll(reason[0]);
        if (!status) {
            ADD_FAILURE() << "the sandbox was still running after " << options.secondsAllowed
                          << " s: something blocked";
        } else if (WIFSIGNALED(*status)) {
            ADD_FAILURE() << "the sandbox died of signal " << WTERMSIG(*status);
        } else if (WEXITSTATUS(*status) == Skipped) {
            refused = skipReason;
        } else {
            EXPECT_EQ(WEXITSTATUS(*status), Passed) << "failures in the sandbox, shown above";
        }
    }
    ::close(reason[0]);
    // The mounts lived in the child's namespace: here the folders are empty.
    ::rmdir(sandbox.files.c_str());
    ::rmdir(sandbox.logs.c_str());
    ::rmdir(base);
    // Empty also when the body failed, since those failures are already recorded on the calling
    // test.
    return refused;
}

// Works at either depth: from an AsUser part the reason goes straight to RunInSandbox, and the
// exit code makes AsUser end the body's process as well.
void SkipSandbox(const std::string& reason) {
    if (ReasonPipe >= 0) {
        const ssize_t ignored = ::write(ReasonPipe, reason.data(), reason.size());
        static_cast<void>(ignored);
    }
    EndChild(Skipped);
}

void AsNobody(const std::function<void()>& part) {
    AsUser(NobodyId, NobodyId, {}, part);
}

void AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
            const std::function<void()>& part) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups first, user last: once the user id is no longer root, the right to change groups
        // is gone. Setting the real, effective and saved ids together leaves no root id to return
        // to.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            SkipSandbox(Failure("cannot give up root"));
        }
        if (!WithoutCapabilities()) {
            SkipSandbox("capabilities were left after giving up root");
        }
        try {
            part();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the part run as user " << uid << " threw: " << error.what();
        }
        EndChild(::testing::Test::HasFailure() ? Failed : Passed);
    }
    ASSERT_GT(child, 0) << "cannot fork";
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == Skipped) {
        // The reason went down the pipe already; the whole sandbox skips.
        EndChild(Skipped);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == Passed)
        << "failures in the part run as user " << uid << ", shown above";
}

void RemountReadOnly(const std::string& folder) {
    // A remount replaces the mount's flags, so nosuid and nodev are named again to keep them.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
        SkipSandbox(Failure("the machine refuses a read-only remount"));
    }
}

// The child answers by exit code: 0 opened, 1 refused, 2 could not take on the identity, which
// fails the test. O_NOFOLLOW makes a symbolic link at the path count as unreadable.
bool CanRead(const std::string& path, uid_t uid, gid_t gid) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            ::_exit(2);
        }
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ::_exit(descriptor >= 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "cannot become " << uid;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SetAcl(const std::string& path, acl_type_t type, const char* text) {
    acl_t acl = ::acl_from_text(text);
    ASSERT_NE(acl, nullptr) << text;
    const int result = ::acl_set_file(path.c_str(), type, acl);
    // Saved before acl_free, which may change errno.
    const int error = errno;
    ::acl_free(acl);
    if (result != 0 && (error == ENOTSUP || error == EOPNOTSUPP)) {
        SkipSandbox("the sandbox's tmpfs keeps no ACLs here");
    }
    ASSERT_EQ(result, 0) << path << ": " << std::strerror(error);
}

} // namespace corvane::test
