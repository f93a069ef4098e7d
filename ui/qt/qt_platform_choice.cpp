#include "ui/qt/qt_platform_choice.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::qt {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AnyAnswers(const std::vector<LocalSocket>& sockets, const SocketProbe& answers) {
    return std::any_of(sockets.begin(), sockets.end(), answers);
}

} // namespace

DisplayVariables DisplayVariablesFromEnvironment() {
    return {Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR"),
            Variable("XDG_SESSION_TYPE"), Variable("DISPLAY")};
}

std::vector<LocalSocket> WaylandSockets(const DisplayVariables& variables) {
    std::string name = variables.waylandDisplay;
    if (name.empty() && variables.sessionType == "wayland") {
        name = "wayland-0"; // where the Wayland client library looks then
    }
    if (name.empty()) {
        return {};
    }
    if (name.front() == '/') {
        return {{name, false}};
    }
    if (variables.runtimeDir.empty()) {
        return {};
    }
    return {{variables.runtimeDir + "/" + name, false}};
}

std::vector<LocalSocket> LocalXSockets(const std::string& display, const std::string& folder) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) {
        return {};
    }
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return {};
    }
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (!AllDigits(number)) {
        return {};
    }
    const std::string path = folder + "/X" + number;
    return {{path, true}, {path, false}};
}

bool SocketAnswers(const LocalSocket& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is as long as the address says.
    const std::size_t offset = socket.abstract ? 1 : 0;
    if (socket.name.empty() || offset + socket.name.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socket.name.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return false;
    }
    const bool answered =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(descriptor);
    return answered;
}

std::string ChooseQtPlatform(const DisplayVariables& variables, const SocketProbe& answers) {
    if (!variables.qtPlatform.empty()) {
        return {};
    }
    const std::vector<LocalSocket> wayland = WaylandSockets(variables);
    const std::vector<LocalSocket> x = LocalXSockets(variables.display);
    if (wayland.empty() || x.empty() || !AnyAnswers(x, answers) || !AnyAnswers(wayland, answers)) {
        return {};
    }
    return "xcb;wayland";
}

void ApplyQtPlatformChoice() {
    const std::string choice = ChooseQtPlatform(DisplayVariablesFromEnvironment());
    if (!choice.empty()) {
        setenv("QT_QPA_PLATFORM", choice.c_str(), 1);
    }
}

} // namespace corvane::qt
