// The choice between XWayland and Wayland before the toolkit starts: which variables name
// which sockets, which answers lead to XWayland, and the probe on real sockets.
#include "tests/support/test_files.h"
#include "ui/qt/qt_platform_choice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace corvane::qt {

namespace {

// A socket that listens on a path or an abstract name while it lives.
class Listener {
public:
    explicit Listener(const LocalSocket& socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = socket.abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket.name.size());
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening_ =
            descriptor_ >= 0 &&
            ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::listen(descriptor_, 4) == 0;
    }
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool Listening() const { return listening_; }
    // Leaves a path socket's file behind, as a compositor that died does.
    void Close() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_ = -1;
    bool listening_ = false;
};

TEST(QtPlatformChoice, XWaylandWhereBothAnswerAndTheUserNamedNoPlatform) {
    struct Case {
        const char* what;
        DisplayVariables variables;
        std::set<std::string> answering; // "@" before an abstract name
        const char* chosen;
    };
    const std::string run = "/run/user/1000";
    const std::string x0 = "/tmp/.X11-unix/X0";
    const DisplayVariables session{"", "wayland-0", run, "wayland", ":0"};
    const std::set<std::string> both = {run + "/wayland-0", "@" + x0};
    const auto with = [&](auto change) {
        DisplayVariables variables = session;
        change(variables);
        return variables;
    };
    const std::vector<Case> cases = {
        {"a Wayland session with XWayland", session, both, "xcb;wayland"},
        {"the X socket as a file only", session, {run + "/wayland-0", x0}, "xcb;wayland"},
        {"the user asks for Wayland", with([](auto& v) { v.qtPlatform = "wayland"; }), both, ""},
        {"the user asks for X", with([](auto& v) { v.qtPlatform = "xcb"; }), both, ""},
        {"no XWayland running", session, {run + "/wayland-0"}, ""},
        {"no DISPLAY", with([](auto& v) { v.display.clear(); }), both, ""},
        {"the compositor is gone", session, {"@" + x0, x0}, ""},
        {"an X session", {"", "", run, "x11", ":0"}, both, ""},
        {"a Wayland session naming no socket", with([](auto& v) { v.waylandDisplay.clear(); }),
         both, "xcb;wayland"},
        {"a display name of a path",
         with([](auto& v) { v.waylandDisplay = "/srv/w-1"; }),
         {"/srv/w-1", "@" + x0},
         "xcb;wayland"},
        {"a relative name without a runtime folder", with([](auto& v) { v.runtimeDir.clear(); }),
         both, ""},
        {"X on another host", with([](auto& v) { v.display = "desk:0"; }), both, ""},
        {"another display and screen",
         with([](auto& v) { v.display = "unix:3.1"; }),
         {run + "/wayland-0", "/tmp/.X11-unix/X3"},
         "xcb;wayland"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto answers = [&](const LocalSocket& socket) {
            return test.answering.count((socket.abstract ? "@" : "") + socket.name) != 0;
        };
        EXPECT_EQ(ChooseQtPlatform(test.variables, answers), test.chosen);
    }
}

TEST(QtPlatformChoice, LocalXSocketsReadTheDisplayNameAsTheXLibraryDoes) {
    struct Case {
        const char* display;
        const char* path; // empty where no local socket is named
    };
    const std::vector<Case> cases = {
        {":0", "/x/X0"}, {":12.0", "/x/X12"}, {"unix:5", "/x/X5"}, {"host:0", ""}, {"0", ""},
        {":", ""},       {":a", ""},          {":1x", ""},         {"", ""},       {"[::1]:0", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.display);
        const std::vector<LocalSocket> sockets = LocalXSockets(test.display, "/x");
        if (*test.path == '\0') {
            EXPECT_TRUE(sockets.empty());
        } else {
            EXPECT_EQ(sockets, (std::vector<LocalSocket>{{test.path, true}, {test.path, false}}));
        }
    }
}

TEST(QtPlatformChoice, OnlyASocketSomeoneListensOnAnswers) {
    const test::ScratchFolder folder;
    const LocalSocket path{folder / "wayland-7", false};
    // Unique to this process: the abstract namespace is the machine's.
    const LocalSocket abstract{folder.Path() + "/X7", true};
    EXPECT_FALSE(SocketAnswers(path)) << "no file yet";
    EXPECT_FALSE(SocketAnswers(abstract));
    {
        Listener wayland(path);
        Listener x(abstract);
        ASSERT_TRUE(wayland.Listening());
        ASSERT_TRUE(x.Listening());
        EXPECT_TRUE(SocketAnswers(path));
        EXPECT_TRUE(SocketAnswers(abstract));
        EXPECT_FALSE(SocketAnswers({path.name, true})) << "a path is not an abstract name";
        const std::vector<LocalSocket> sockets = LocalXSockets(":7", folder.Path());
        EXPECT_TRUE(SocketAnswers(sockets.front()));
        wayland.Close();
        EXPECT_FALSE(SocketAnswers(path)) << "the file of a socket nobody listens on";
    }
    EXPECT_FALSE(SocketAnswers(abstract));
    EXPECT_FALSE(SocketAnswers({std::string(200, 'n'), false})) << "too long for an address";
    EXPECT_FALSE(SocketAnswers({"", true}));
}

} // namespace

} // namespace corvane::qt
