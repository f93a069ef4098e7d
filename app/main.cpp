// The program entry: the wizard's pages on Qt Widgets. The program takes no command line.
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int NoDisplayExitCode = 2;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string NoDisplayLine() {
    std::string line = "corvane: cannot open its windows";
    if (!Variable("QT_QPA_PLATFORM").empty()) {
        line += " on the Qt platform \"" + Variable("QT_QPA_PLATFORM") + "\"";
    } else if (!Variable("DISPLAY").empty()) {
        line += " on the display \"" + Variable("DISPLAY") + "\"";
    } else {
        line += ": there is no display (DISPLAY is not set)";
    }
    return line + ". Run it in a desktop session, or without one under xvfb-run: "
                  "xvfb-run corvane";
}

[[noreturn]] void ExitForNoDisplay() {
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
    if (!DisplayNamed()) {
        ExitForNoDisplay();
    }
    static int toolkitArgc = 1;
    static char* toolkitArgv[] = {argv[0], nullptr};

    const QtMessageHandler usual = qInstallMessageHandler(HoldStartupMessage);
    QApplication application(toolkitArgc, toolkitArgv);
    qInstallMessageHandler(usual);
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
