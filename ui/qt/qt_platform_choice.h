// Which of Qt's platforms the program asks for, decided before the QApplication exists.
//
// In a Wayland session that also runs XWayland, the pages go to XWayland: there the
// program places its own windows (the pages centred, the About box over its page) and the
// desktop draws their frames, with no maximise button on a page that has none. Where only
// Wayland answers, or the user named a platform in QT_QPA_PLATFORM, Qt's own choice
// stands. Checking a display means connecting to its socket; nothing is said on it.
//
//   ApplyQtPlatformChoice(); // first thing in main
//   QApplication application(argc, argv);
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::qt {

// The variables the choice reads; empty for unset.
struct DisplayVariables {
    std::string qtPlatform;     // QT_QPA_PLATFORM
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string runtimeDir;     // XDG_RUNTIME_DIR
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string display;        // DISPLAY
};

DisplayVariables DisplayVariablesFromEnvironment();

// A local stream socket: a path, or a name in Linux's abstract namespace.
struct LocalSocket {
    std::string name;
    bool abstract = false;

    bool operator==(const LocalSocket&) const = default;
};

// Where the Wayland display the session names listens: WAYLAND_DISPLAY, a name in the
// runtime folder or a path; "wayland-0" in a Wayland session that names none. Empty
// when none is named or a relative name has no runtime folder.
std::vector<LocalSocket> WaylandSockets(const DisplayVariables& variables);

// Where an X display on this machine listens (":1", ":1.0", "unix:1"), as the X client
// library looks: the abstract name first, then the file in `folder`. Empty for a display
// on another host, which XWayland never is, and for a malformed name.
std::vector<LocalSocket> LocalXSockets(const std::string& display,
                                       const std::string& folder = "/tmp/.X11-unix");

// Whether something accepts a connection on the socket; the connection is closed at once.
bool SocketAnswers(const LocalSocket& socket);

using SocketProbe = std::function<bool(const LocalSocket&)>;

// The value for QT_QPA_PLATFORM, or empty to leave Qt's choice. XWayland first, and
// Wayland after it should the X server refuse the program.
std::string ChooseQtPlatform(const DisplayVariables& variables,
                             const SocketProbe& answers = SocketAnswers);

// Sets QT_QPA_PLATFORM to the choice, when there is one.
void ApplyQtPlatformChoice();

} // namespace corvane::qt
