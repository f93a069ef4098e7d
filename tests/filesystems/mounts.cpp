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

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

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

// Forks and executes `arguments`, its output going to `output`. The child dies with the
// process that started it, so nothing it serves outlives the sandbox.
pid_t Spawn(const std::vector<std::string>& arguments, int output) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(126);
        }
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The child's wait status once it has ended, or nothing while it runs.
std::optional<int> Ended(pid_t child) {
    int status = 0;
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
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == point) {
            return true;
        }
    }
    return false;
}

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        SkipSandbox(Failure("no port on 127.0.0.1"));
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

// A loopback of the sandbox's own where the kernel allows one, so that no port is
// shared with the machine; else the machine's.
void OwnLoopback() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return;
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        SkipSandbox(Failure("no loopback in a network namespace"));
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        SkipSandbox(Failure("the loopback cannot be brought up"));
    }
    ::close(control);
}

// The processes the daemons started and left behind (an SSH server's sessions) come to
// this process, which waits for them to end, or ends them, so that none outlives it.
void ReapOrphans() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
        if (done > 0) {
            continue;
        }
        if (done < 0) {
            return; // no child left
        }
        if (Clock::now() > deadline) {
            std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
            for (pid_t child; children >> child;) {
                ::kill(child, SIGKILL);
            }
            while (::waitpid(-1, nullptr, 0) > 0) {
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void WriteConfig(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

void RunProgram(const std::vector<std::string>& arguments) {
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(Joined(arguments) + " ended with status " +
                                 std::to_string(status) + ":\n" + text);
    }
}

std::string FindProgram(const std::string& name, const std::string& package) {
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    SkipSandbox(name + " is not installed (Debian package " + package +
                "; scripts/setup.sh installs it)");
}

Daemon StartDaemon(const std::vector<std::string>& arguments, const std::string& log) {
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        throw std::runtime_error(Failure("no log for " + arguments.front()));
    }
    Daemon daemon{Spawn(arguments, output), log, true};
    ::close(output);
    if (daemon.pid < 0) {
        throw std::runtime_error(Failure("cannot fork for " + arguments.front()));
    }
    return daemon;
}

MountedFileSystem::MountedFileSystem(MountedFileSystem&& other) noexcept
    : point_(std::move(other.point_)), mounted_(other.mounted_), ownsSessions_(other.ownsSessions_),
      daemons_(std::move(other.daemons_)) {
    other.mounted_ = false;
    other.ownsSessions_ = false;
    other.daemons_.clear();
}

void MountedFileSystem::Serve(Daemon daemon, bool mounts) {
    daemons_.push_back(daemon);
    ownsSessions_ = ownsSessions_ || !daemon.endsWithItsMount;
    if (!mounts) {
        return;
    }
    const auto deadline = Clock::now() + Patience;
    while (!IsMountPoint(point_)) {
        if (const auto status = Ended(daemon.pid)) {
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
    if (mounted_ && ::umount2(point_.c_str(), 0) != 0) {
        ADD_FAILURE() << Failure("cannot unmount " + point_);
        ::umount2(point_.c_str(), MNT_DETACH);
    }
    for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
        if (!daemon->endsWithItsMount) {
            ::kill(daemon->pid, SIGTERM);
        }
        const int status = Reap(daemon->pid, std::chrono::seconds(30));
        if (daemon->endsWithItsMount) {
            EXPECT_TRUE(WIFEXITED(status)) << "the daemon did not end with its mount:\n"
                                           << ReadFileText(daemon->log);
        }
    }
    if (ownsSessions_) {
        ReapOrphans();
    }
}

void MakeImage(const std::string& path, std::size_t bytes) {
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
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            SkipSandbox(Failure("no free loop device"));
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            SkipSandbox(Failure("no device node for " + path));
        }
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            ::close(backing);
            ::close(control);
            return {path, device};
        }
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
    const std::string sshd = FindProgram("sshd", "openssh-server");
    const std::string keygen = FindProgram("ssh-keygen", "openssh-client");
    const std::string sshfs = FindProgram("sshfs", "sshfs");
    // The server's sessions, once it has gone, come to this process to be waited for.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        SkipSandbox(Failure("cannot collect the SSH server's sessions"));
    }
    OwnLoopback();
    // The server's privilege separation folder lies under /run: a private /run gives it
    // one without touching the machine's.
    if (::mount("corvane-run", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
        ::mkdir("/run/sshd", 0755) != 0) {
        SkipSandbox(Failure("no private /run for the SSH server"));
    }
    const std::string hostKey = scratch + "/host_key";
    const std::string clientKey = scratch + "/client_key";
    RunProgram({keygen, "-q", "-t", "ed25519", "-N", "", "-f", hostKey});
    RunProgram({keygen, "-q", "-t", "ed25519", "-N", "", "-f", clientKey});
    WriteConfig(scratch + "/authorized_keys", ReadFileText(clientKey + ".pub"));

    MountedFileSystem mounted(point);
    // The port is free when chosen; should another program take it before the server
    // does, the server ends and another port is tried.
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int candidate = FreePort();
        const std::string config = scratch + "/sshd_config";
        WriteConfig(config, "Port " + std::to_string(candidate) +
                                "\n"
                                "ListenAddress 127.0.0.1\n"
                                "HostKey " +
                                hostKey + "\nPidFile none\nAuthorizedKeysFile " + scratch +
                                "/authorized_keys\n"
                                "PermitRootLogin prohibit-password\n"
                                "PasswordAuthentication no\n"
                                "KbdInteractiveAuthentication no\n"
                                "UsePAM no\n"
                                "StrictModes no\n"
                                "Subsystem sftp internal-sftp\n");
        Daemon server = StartDaemon({sshd, "-D", "-e", "-f", config}, scratch + "/sshd.log");
        server.endsWithItsMount = false;
        const auto deadline = Clock::now() + Patience;
        for (;;) {
            if (Ended(server.pid)) {
                break;
            }
            if (Accepts(candidate)) {
                port = candidate;
                mounted.Serve(server, false);
                break;
            }
            if (Clock::now() > deadline) {
                ::kill(server.pid, SIGKILL);
                Reap(server.pid, Patience / 3);
                throw std::runtime_error("the SSH server never listened:\n" +
                                         ReadFileText(server.log));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (port == 0) {
        throw std::runtime_error("the SSH server would not start:\n" +
                                 ReadFileText(scratch + "/sshd.log"));
    }
    mounted.Serve(StartDaemon({sshfs, "-f", "-F", "/dev/null", "-p", std::to_string(port), "-o",
                               "IdentityFile=" + clientKey +
                                   ",IdentitiesOnly=yes,BatchMode=yes,"
                                   "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                                   "LogLevel=ERROR",
                               "root@127.0.0.1:" + remote, point},
                              scratch + "/sshfs.log"),
                  true);
    return mounted;
}

} // namespace corvane::test
