// A session bus of the window tests' own: a dbus-daemon that serves this test process
// alone, so that no test reaches the desktop it runs on, and the tests can listen to
// what the program says on the bus.
#pragma once

#include <string>
#include <sys/types.h>

namespace corvane {

class PrivateSessionBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; without one the
    // variable is removed, so the program finds no bus at all.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when no daemon could be started; `Failure` then says why.
    const std::string& Address() const { return address_; }
    const std::string& Failure() const { return failure_; }

private:
    pid_t daemon_ = -1;
    std::string folder_;
    std::string address_;
    std::string failure_;
};

// The bus of the running window tests, or null before they set it up.
const PrivateSessionBus* TestSessionBus();
void SetTestSessionBus(const PrivateSessionBus* bus);

} // namespace corvane
