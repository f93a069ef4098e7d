/*
 * Starts a dbus-daemon as a child process with a configuration written to a fresh temporary
 * folder, reads its address from a pipe and publishes that through the environment. Each step of
 * the constructor that fails records a reason and returns early, leaving the address empty, and
 * the destructor cleans up whatever was reached. The environment has to be set before the program
 * first connects to the session bus. A separate pointer, not owned here, lets the tests find the
 * bus in use.
 */
#include "tests/gui/session_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

namespace {

// A session bus with no services to start on demand: a name nobody owns stays unowned.
constexpr const char* Configuration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Applies to each wait for a byte, not to the whole start.
constexpr int StartTimeoutMs = 10000;

const PrivateSessionBus*& Current() {
    static const PrivateSessionBus* bus = nullptr;
    return bus;
}

} // namespace

const PrivateSessionBus* TestSessionBus() {
    return Current();
}

void SetTestSessionBus(const PrivateSessionBus* bus) {
    Current() = bus;
}

PrivateSessionBus::PrivateSessionBus() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/corvane-bus-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        failure_ = std::string("no folder for the bus: ") + std::strerror(errno);
        return;
    }
    folder_ = folder;
    std::string text = Configuration;
    // The placeholder is eight characters long, both @ signs included.
    text.replace(text.find("@FOLDER@"), 8, folder_);
    const std::string configuration = folder_ + "/bus.conf";
    std::ofstream(configuration) << text;
    const std::string option = "--config-file=" + configuration;

    // Close-on-exec keeps both pipe ends out of the daemon, whose standard output is a duplicate
    // without that flag.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        failure_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    const pid_t parent = ::getpid();
    daemon_ = ::fork();
    if (daemon_ == 0) {
        // The daemon ends with the tests, however they end.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come. The changed
        // parent id reveals that.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(output[1], STDOUT_FILENO);
        // Root's daemon complains that it may not raise its file limit; nothing else.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--nofork", "--nopidfile",
                 "--print-address=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    if (daemon_ < 0) {
        failure_ = std::string("cannot start dbus-daemon: ") + std::strerror(errno);
        ::close(output[0]);
        return;
    }
    std::string line;
    pollfd ready{output[0], POLLIN, 0};
    char byte = 0;
    // Stops at the newline, on a timeout, or at the end of the pipe. The last comes at once if the
    // daemon fails to start, because the parent has closed its own writing end.
    while (line.find('\n') == std::string::npos && ::poll(&ready, 1, StartTimeoutMs) == 1 &&
           ::read(output[0], &byte, 1) == 1) {
        line.push_back(byte);
    }
    ::close(output[0]);
    // A line cut short is not taken for an address.
    if (line.empty() || line.back() != '\n') {
        failure_ = "dbus-daemon gave no address (is the Debian package dbus-daemon installed?)";
        return;
    }
    line.pop_back();
    address_ = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    // The test matters: daemon_ is -1 when no child was started, and kill with -1 would signal
    // every process it may. Waiting for the child ensures that the daemon is gone before its
    // folder is removed.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
    if (!folder_.empty()) {
        // The overload with an error code reports failure without throwing, as a destructor must
        // not throw.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

} // namespace corvane
