// File systems made for one test inside its sandbox (tests/faults/fault_sandbox.h): loop
// images mounted by the kernel, FUSE file systems served by their daemons, and sshfs
// talking to sftp-server over a pipe. Whatever the machine refuses skips the sandbox with
// its reason; everything started here ends with the sandbox, even when it is killed.
#pragma once

#include "tests/faults/fault_sandbox.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::test {

// Runs a program to its end; throws, with its output, when it does not exit 0.
void RunProgram(const std::vector<std::string>& arguments);

// The full path of an installed program; skips the sandbox when it is missing.
std::string FindProgram(const std::string& name, const std::string& package);
// `path` where that program is installed; skips the sandbox when it is not.
std::string FindFile(const std::string& path, const std::string& package);

// Where Debian installs the SFTP server program (openssh-sftp-server).
inline const std::string SftpServer = "/usr/lib/openssh/sftp-server";

// A program serving a mount, in the foreground, with its output in a file. It ends with
// its mount, and is killed if the sandbox ends first.
struct Daemon {
    pid_t pid = -1;
    std::string log;
};

Daemon StartDaemon(const std::vector<std::string>& arguments, const std::string& log);

// A mount at `point` and what serves it. Unmounted, and its daemons ended, when it goes;
// a loop device it was made on detaches itself then.
class MountedFileSystem {
public:
    explicit MountedFileSystem(std::string point) : point_(std::move(point)) {}
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;
    MountedFileSystem(MountedFileSystem&& other) noexcept;
    MountedFileSystem& operator=(MountedFileSystem&&) = delete;

    const std::string& Point() const { return point_; }
    // Takes over a daemon; with a mount expected, waits until it is there.
    void Serve(Daemon daemon, bool mounts);
    void Mounted() { mounted_ = true; }

private:
    std::string point_;
    bool mounted_ = false;
    std::vector<Daemon> daemons_;
};

// A sparse image file of `bytes`.
void MakeImage(const std::string& path, std::size_t bytes);

// Attaches `image` to a free loop device that detaches itself once nothing holds it any
// more; returns the device's path and an open descriptor that holds it until closed.
struct LoopDevice {
    std::string path;
    int descriptor = -1;
};
LoopDevice AttachLoop(const std::string& image);

// The kernel's own file system on a loop device made from `image`.
MountedFileSystem MountLoopImage(const std::string& image, const std::string& type,
                                 const std::string& point);

// Skips the sandbox where the kernel offers no FUSE.
void RequireFuse();

// sshfs mounting `remote` at `point`, served by sftp-server over a pipe. `scratch` holds
// their logs.
MountedFileSystem MountSshfs(const std::string& remote, const std::string& point,
                             const std::string& scratch);

// The type of the file system mounted at `point` (as /proc/self/mounts names it), or ""
// where nothing is mounted there.
std::string MountType(const std::string& point);

} // namespace corvane::test
