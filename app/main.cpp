// The program entry: the wizard's pages on Qt Widgets. The program takes no command line.
#include "app/no_display.h"
#include "app/page_loop.h"
#include "app/page_templates.h"
#include "files/buffer_memory.h"
#include "files/descriptor_limit.h"
#include "ui/qt/qt_application.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_platform_choice.h"

#include <QApplication>

#include <optional>

int main(int, char** argv) {
    corvane::ShareOneHeapAcrossThreads();
    // A run keeps two descriptors open for each file of the groups in flight; the soft limit
    // that desktops start programs with (often 1,024) would make the groups small.
    corvane::RaiseDescriptorLimit();
    corvane::ExitUnlessDisplayNamed();
    corvane::qt::ApplyQtPlatformChoice();
    std::optional<QApplication> application;
    corvane::OpenDisplay(application, argv[0]);

    corvane::qt::SetUpApplication();
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    corvane::QtDialogBackend backend;
    corvane::InstallDialogBackend(&backend);
    const int exitCode = corvane::PageLoop(corvane::ProgramModule());
    corvane::InstallDialogBackend(nullptr);
    return exitCode;
}
