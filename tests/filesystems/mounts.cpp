/*
 * Runs helper programs and makes real mounts for tests, cleaning both up through the owning
 * object. Programs are forked with their streams redirected to files or pipes, then polled until
 * they end or a deadline passes. A mount is either made directly by the kernel on a loop device or
 * awaited while a daemon sets it up, and the mount table tells when it is there. The returned
 * object unmounts first and only then collects its daemons, since they end in response to the
 * unmount. Missing programs or kernel features skip the sandbox; other failures throw with the
 * errno text or the program's output.
 */
#include "tests/filesystems/mounts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a mount or a daemon that takes longer is stuck.
constexpr auto Patience = std::chrono::seconds(30);

// Reads errno at the moment of the call, which is why AttachLoop puts a saved value back before
// using it.
std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A file that cannot be opened gives an empty string, not an error, so a message that quotes a log
// can still be built.
std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

// Forks and executes `arguments` with `input` (or /dev/null where it is -1) as its
// standard input, `output` as its standard output and `errors` as its error stream. The
// child dies with the process that started it, so nothing it serves outlives the sandbox.
pid_t Spawn(const std::vector<std::string>& arguments, int input, int output, int errors) {
    // The pointer array is built before the fork, because allocating memory in the child of a
    // multithreaded process could deadlock. The pointers refer into `arguments`, and execv needs
    // the null that ends them.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Taken before the fork so the child can compare. A parent that died before the death signal
    // was set would never trigger it; the child then sees another parent and exits with 126.
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(126);
        }
        if (input < 0) {
            input = ::open("/dev/null", O_RDONLY);
        }
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(errors, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

pid_t Spawn(const std::vector<std::string>& arguments, int output) {
    return Spawn(arguments, -1, output, output);
}

// The child's wait status once it has ended, or nothing while it runs.
std::optional<int> Ended(pid_t child) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Getting a status also collects the
    // child, so its pid must not be waited for or signalled afterwards.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
        return status;
    }
    return std::nullopt;
}

// Waits for the child's end up to `patience`, then kills it.
int Reap(pid_t child, std::chrono::seconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (const auto status = Ended(child)) {
            return *status;
        }
        // The deadline is checked after the status, so a child that has just ended still reports
        // its own result. One that is killed here returns a status for which WIFEXITED is false,
        // which callers treat as a failure.
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool IsMountPoint(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The mount point is the fifth field: "40 29 7:0 / /tmp/m rw" gives "/tmp/m". The
        // comparison is exact, so `point` has to be spelled as the kernel lists it, with no
        // trailing slash.
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == point) {
            return true;
        }
    }
    return false;
}

} // namespace

void RunProgram(const std::vector<std::string>& arguments) {
    // The output goes to a file and not a pipe, so a talkative program cannot block on a full pipe
    // while Reap merely waits for it.
    char output[] = "/tmp/corvane-program-XXXXXX";
    const int descriptor = ::mkstemp(output);
    if (descriptor < 0) {
        throw std::runtime_error(Failure("no output file"));
    }
    const pid_t child = Spawn(arguments, descriptor);
    ::close(descriptor);
    if (child < 0) {
        ::unlink(output);
        throw std::runtime_error(Failure("cannot fork"));
    }
    const int status = Reap(child, std::chrono::seconds(120));
    const std::string text = ReadFileText(output);
    ::unlink(output);
    // The message shows the raw wait status, not the exit code: exit code 1 appears as 256, a
    // failed execv (127) as 32512, and death by SIGKILL as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(Joined(arguments) + " ended with status " +
                                 std::to_string(status) + ":\n" + text);
    }
}

std::string FindFile(const std::string& path, const std::string& package) {
    if (::access(path.c_str(), X_OK) != 0) {
        SkipSandbox(path + " is not installed (Debian package " + package +
                    "; scripts/setup.sh test installs it)");
    }
    return path;
}

std::string FindProgram(const std::string& name, const std::string& package) {
    // The folders are tried in this order and the first executable match wins; PATH is not
    // consulted.
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    // Nothing is returned after this call, so the function relies on SkipSandbox not coming back.
    SkipSandbox(name + " is not installed (Debian package " + package +
                "; scripts/setup.sh test installs it)");
}

// Returns as soon as the fork succeeds. A program that cannot be executed shows up only later, as
// a child that ended with code 127.
Daemon StartDaemon(const std::vector<std::string>& arguments, const std::string& log) {
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        throw std::runtime_error(Failure("no log for " + arguments.front()));
    }
    Daemon daemon{Spawn(arguments, output), log};
    ::close(output);
    if (daemon.pid < 0) {
        throw std::runtime_error(Failure("cannot fork for " + arguments.front()));
    }
    return daemon;
}

// The source is left unmounted and without daemons, so its destructor does nothing and the mount
// is released once, by the new owner.
MountedFileSystem::MountedFileSystem(MountedFileSystem&& other) noexcept
    : point_(std::move(other.point_)), mounted_(other.mounted_),
      daemons_(std::move(other.daemons_)) {
    other.mounted_ = false;
    other.daemons_.clear();
}

void MountedFileSystem::Serve(Daemon daemon, bool mounts) {
    // Stored before the wait, so if the wait times out and throws, the destructor still reaps the
    // daemon, killing it if necessary.
    daemons_.push_back(daemon);
    if (!mounts) {
        return;
    }
    const auto deadline = Clock::now() + Patience;
    while (!IsMountPoint(point_)) {
        if (const auto status = Ended(daemon.pid)) {
            // Ended has already collected this child. Left in the list, its pid would be waited
            // for again in the destructor and could be signalled after the system had reused it.
            daemons_.pop_back();
            throw std::runtime_error("the daemon ended (status " + std::to_string(*status) +
                                     ") without mounting " + point_ + ":\n" +
                                     ReadFileText(daemon.log));
        }
        if (Clock::now() > deadline) {
            throw std::runtime_error("nothing was mounted at " + point_ + ":\n" +
                                     ReadFileText(daemon.log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mounted_ = true;
}

MountedFileSystem::~MountedFileSystem() {
    // A plain unmount fails while something still uses the mount. That is reported as a test
    // failure, and the lazy detach then takes the mount out of the tree anyway.
    if (mounted_ && ::umount2(point_.c_str(), 0) != 0) {
        ADD_FAILURE() << Failure("cannot unmount " + point_);
        ::umount2(point_.c_str(), MNT_DETACH);
    }
    // Reverse order matters for sshfs: it was added after sftp-server, and the server ends only
    // when sshfs has closed the pipe. A nonzero exit code is accepted below; death by a signal is
    // not.
    for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
        const int status = Reap(daemon->pid, std::chrono::seconds(30));
        EXPECT_TRUE(WIFEXITED(status)) << "the daemon did not end with its mount:\n"
                                       << ReadFileText(daemon->log);
    }
}

void MakeImage(const std::string& path, std::size_t bytes) {
    // O_EXCL makes an existing file an error, so an earlier image is never resized or reused. The
    // ftruncate then sets the length without writing data.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(bytes)) != 0) {
        throw std::runtime_error(Failure("cannot make the image " + path));
    }
    ::close(descriptor);
}

LoopDevice AttachLoop(const std::string& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        SkipSandbox(Failure("no loop devices (/dev/loop-control)"));
    }
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        throw std::runtime_error(Failure("cannot open " + image));
    }
    // Another program may take the free device first: then ask again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // This only names a free device and does not reserve it, so LOOP_CONFIGURE below can still
        // lose the race with EBUSY.
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            SkipSandbox(Failure("no free loop device"));
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            SkipSandbox(Failure("no device node for " + path));
        }
        // The zeroed offset and size limit map the whole image. Autoclear detaches the device at
        // its last close, so the descriptor must stay open until a mount holds the device.
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            ::close(backing);
            ::close(control);
            return {path, device};
        }
        // Saved because close may overwrite errno, which both decides whether to retry and
        // supplies the text of the skip reason.
        const int error = errno;
        ::close(device);
        if (error != EBUSY) {
            errno = error;
            SkipSandbox(Failure("the kernel refuses to attach a loop device"));
        }
    }
    SkipSandbox("every free loop device was taken by another program meanwhile");
}

MountedFileSystem MountLoopImage(const std::string& image, const std::string& type,
                                 const std::string& point) {
    const LoopDevice loop = AttachLoop(image);
    MountedFileSystem mounted(point);
    if (::mount(loop.path.c_str(), point.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, nullptr) !=
        0) {
        ::close(loop.descriptor);
        SkipSandbox(Failure("the kernel refuses to mount " + type));
    }
    // Set only after mount has succeeded; before that, the destructor would try to unmount a point
    // where this object mounted nothing.
    mounted.Mounted();
    // The mount holds the device now; once it goes, the device detaches itself.
    ::close(loop.descriptor);
    return mounted;
}

void RequireFuse() {
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        SkipSandbox(Failure("no FUSE (/dev/fuse)"));
    }
    ::close(fuse);
}

MountedFileSystem MountSshfs(const std::string& remote, const std::string& point,
                             const std::string& scratch) {
    RequireFuse();
    const std::string sshfs = FindProgram("sshfs", "sshfs");
    const std::string server = FindFile(SftpServer, "openssh-sftp-server");
    // sshfs speaks SFTP on its standard input and output (passive), each wired to the
    // other side of sftp-server: the real FUSE client, with no SSH server or network.
    int toServer[2];
    // In each pipe, index 0 is the read end and index 1 the write end. The server reads
    // toServer[0] and writes fromServer[1]; sshfs reads fromServer[0] and writes toServer[1].
    int fromServer[2];
    // Close-on-exec keeps stray pipe ends out of both programs; the dup2 copies on their standard
    // streams do not inherit the flag. A stray write end would keep the reader from ever seeing
    // end of file.
    if (::pipe2(toServer, O_CLOEXEC) != 0) {
        throw std::runtime_error(Failure("no pipe to sftp-server"));
    }
    if (::pipe2(fromServer, O_CLOEXEC) != 0) {
        ::close(toServer[0]);
        ::close(toServer[1]);
        throw std::runtime_error(Failure("no pipe from sftp-server"));
    }
    const auto start = [](const std::vector<std::string>& arguments, int input, int output,
                          const std::string& log) {
        const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A log that cannot be opened gives pid -1, the same as a failed fork, so one check below
        // covers both.
        const pid_t pid = errors < 0 ? -1 : Spawn(arguments, input, output, errors);
        if (errors >= 0) {
            ::close(errors);
        }
        return Daemon{pid, log};
    };
    // sftp-server ends once sshfs, gone with its mount, closes the pipe.
    const Daemon serving =
        start({server, "-e", "-l", "ERROR"}, toServer[0], fromServer[1], scratch + "/sftp.log");
    const Daemon client = start({sshfs, "-f", "-o", "passive", "localhost:" + remote, point},
                                fromServer[0], toServer[1], scratch + "/sshfs.log");
    // The parent's copies have to go as well: while it held toServer[1], sftp-server would not see
    // end of file after sshfs had gone.
    for (const int end : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) {
        ::close(end);
    }
    MountedFileSystem mounted(point);
    if (serving.pid < 0 || client.pid < 0) {
        // Either one may have started without the other, and neither belongs to `mounted` yet, so
        // the one that runs is killed and collected here.
        for (const Daemon& started : {serving, client}) {
            if (started.pid > 0) {
                ::kill(started.pid, SIGKILL);
                Reap(started.pid, Patience);
            }
        }
        throw std::runtime_error(Failure("cannot start sftp-server and sshfs"));
    }
    // The server makes no mount itself, so it is only recorded; the next call waits for the mount
    // that sshfs makes.
    mounted.Serve(serving, false);
    mounted.Serve(client, true);
    return mounted;
}

std::string MountType(const std::string& point) {
    std::ifstream table("/proc/self/mounts");
    std::string type;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string device, mountPoint, itsType;
        // The type is the third field: "/dev/loop0 /tmp/m ext4 rw 0 0" gives "ext4". The loop
        // reads on after a match so that a later mount on the same point replaces it.
        fields >> device >> mountPoint >> itsType;
        if (mountPoint == point) {
            type = itsType; // the last mount on a point is the one seen there
        }
    }
    return type;
}

} // namespace corvane::test
