#include "app/no_display.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

constexpr int NoDisplayExitCode = 2;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// `text` as one word of the shell: as it is where nothing in it is special, else quoted.
std::string ShellWord(const std::string& text) {
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "/._+-") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The command that starts this very program where it was started: its name where PATH
// leads to this file (the installed program), else the running file's full path (a
// program in a build tree, which PATH does not reach).
std::string ProgramCommand() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    struct stat running = {};
    if (length <= 0 || stat("/proc/self/exe", &running) != 0) {
        return "corvane";
    }
    self[length] = '\0';
    const std::string path = Variable("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        const std::string candidate = folder + "/corvane";
        struct stat found = {};
        if (stat(candidate.c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            // The shell runs the first one PATH leads to.
            if (found.st_dev == running.st_dev && found.st_ino == running.st_ino) {
                return "corvane";
            }
            break;
        }
        start = end + 1;
    }
    return ShellWord(self);
}

// The platform the user named, before the program named one of its own.
std::string UserPlatform;

std::string NoDisplayLine() {
    std::string line = "corvane: cannot open its windows";
    if (!UserPlatform.empty()) {
        line += " on the Qt platform \"" + UserPlatform + "\"";
    } else if (!Variable("DISPLAY").empty()) {
        line += " on the display \"" + Variable("DISPLAY") + "\"";
    } else if (!Variable("WAYLAND_DISPLAY").empty()) {
        line += ": the Wayland display \"" + Variable("WAYLAND_DISPLAY") +
                "\" cannot be reached and DISPLAY is not set";
    } else {
        line += ": there is no display (DISPLAY is not set)";
    }
    return line + ". Run it in a desktop session, or without one under xvfb-run: xvfb-run " +
           ProgramCommand();
}

// What libraries write straight to the error stream while the toolkit reaches for the
// display (the Wayland client library does, before the toolkit tries X11): captured in a
// memory file, and given back only once a display has been reached.
int SavedErrors = -1;
int CapturedErrors = -1;

void CaptureErrors() {
    std::fflush(stderr);
    SavedErrors = dup(STDERR_FILENO);
    CapturedErrors = memfd_create("corvane-startup-errors", MFD_CLOEXEC);
    if (SavedErrors < 0 || CapturedErrors < 0 || dup2(CapturedErrors, STDERR_FILENO) < 0) {
        // Nothing is captured then; the errors go where they always went.
        if (CapturedErrors >= 0) {
            close(CapturedErrors);
            CapturedErrors = -1;
        }
    }
}

// Puts the error stream back and returns what was written to it meanwhile.
std::string ReleaseErrors() {
    std::string captured;
    if (CapturedErrors < 0) {
        return captured;
    }
    std::fflush(stderr);
    dup2(SavedErrors, STDERR_FILENO);
    char buffer[4096];
    ssize_t count = 0;
    for (off_t at = 0; (count = pread(CapturedErrors, buffer, sizeof buffer, at)) > 0;
         at += count) {
        captured.append(buffer, static_cast<std::size_t>(count));
    }
    close(CapturedErrors);
    close(SavedErrors);
    CapturedErrors = -1;
    SavedErrors = -1;
    return captured;
}

[[noreturn]] void ExitForNoDisplay() {
    ReleaseErrors();
    std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
    std::fflush(stderr);
    // Quick: the toolkit is half made and must not be torn down.
    std::_Exit(NoDisplayExitCode);
}

// What the toolkit says while it reaches for the display. When it cannot, it ends the
// process with a fatal message; the user gets one line instead.
QStringList& StartupMessages() {
    static QStringList messages;
    return messages;
}

void CaptureStartupMessage(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        ExitForNoDisplay();
    }
    StartupMessages().append(qFormatLogMessage(type, context, message));
}

bool DisplayNamed() {
    return !Variable("QT_QPA_PLATFORM").empty() || !Variable("DISPLAY").empty() ||
           !Variable("WAYLAND_DISPLAY").empty();
}

} // namespace

void ExitUnlessDisplayNamed() {
    UserPlatform = Variable("QT_QPA_PLATFORM");
    if (!DisplayNamed()) {
        ExitForNoDisplay();
    }
}

void OpenDisplay(std::optional<QApplication>& application, char* program) {
    // The toolkit keeps references to these for the application's whole life.
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {program, nullptr};
    const QtMessageHandler usual = qInstallMessageHandler(CaptureStartupMessage);
    CaptureErrors();
    application.emplace(toolkitArgc, toolkitArgv);
    const std::string capturedErrors = ReleaseErrors();
    qInstallMessageHandler(usual);
    std::fwrite(capturedErrors.data(), 1, capturedErrors.size(), stderr);
    for (const QString& message : StartupMessages()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

} // namespace corvane
