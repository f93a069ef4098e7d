// The program entry: the wizard's pages on Qt Widgets. The program takes no command line.
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "platform/dialogs/qt/qt_backend.h"
#include "platform/dialogs/qt/qt_platform_choice.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int NoDisplayExitCode = 2;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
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
    return line + ". Run it in a desktop session, or without one under xvfb-run: "
                  "xvfb-run corvane";
}

// What libraries write straight to the error stream while the toolkit reaches for the
// display (the Wayland client library does, before the toolkit tries X11): held in a
// memory file, and given back only once a display has been reached.
int SavedErrors = -1;
int HeldErrors = -1;

void HoldErrors() {
    std::fflush(stderr);
    SavedErrors = dup(STDERR_FILENO);
    HeldErrors = memfd_create("corvane-startup-errors", MFD_CLOEXEC);
    if (SavedErrors < 0 || HeldErrors < 0 || dup2(HeldErrors, STDERR_FILENO) < 0) {
        // Nothing is held then; the errors go where they always went.
        if (HeldErrors >= 0) {
            close(HeldErrors);
            HeldErrors = -1;
        }
    }
}

// Puts the error stream back and returns what was written to it meanwhile.
std::string ReleaseErrors() {
    std::string held;
    if (HeldErrors < 0) {
        return held;
    }
    std::fflush(stderr);
    dup2(SavedErrors, STDERR_FILENO);
    char buffer[4096];
    ssize_t count = 0;
    for (off_t at = 0; (count = pread(HeldErrors, buffer, sizeof buffer, at)) > 0; at += count) {
        held.append(buffer, static_cast<std::size_t>(count));
    }
    close(HeldErrors);
    close(SavedErrors);
    HeldErrors = -1;
    SavedErrors = -1;
    return held;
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

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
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

int main(int, char** argv) {
    UserPlatform = Variable("QT_QPA_PLATFORM");
    if (!DisplayNamed()) {
        ExitForNoDisplay();
    }
    corvane::qt::ApplyQtPlatformChoice();
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {argv[0], nullptr};

    const QtMessageHandler usual = qInstallMessageHandler(HoldStartupMessage);
    HoldErrors();
    QApplication application(toolkitArgc, toolkitArgv);
    const std::string heldErrors = ReleaseErrors();
    qInstallMessageHandler(usual);
    std::fwrite(heldErrors.data(), 1, heldErrors.size(), stderr);
    for (const QString& message : StartupMessages()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }

    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));

    corvane::QtDialogBackend backend;
    corvane::InstallDialogBackend(&backend);
    const int exitCode = corvane::PageLoop(corvane::ProgramModule());
    corvane::InstallDialogBackend(nullptr);
    return exitCode;
}
