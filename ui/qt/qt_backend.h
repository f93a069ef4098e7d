// The dialog services on Qt Widgets: pages as modal dialogs built from their templates,
// Qt's message boxes, Qt's own file dialog and the application's override cursor.
// Needs a QApplication; the program entry makes one and installs this backend.
#pragma once

#include "ui/dialog_services.h"
#include "ui/qt/desktop_progress.h"

namespace corvane {

class QtDialogBackend final : public DialogBackend {
public:
    // Keeps the toolkit from writing dialog settings of its own (a file dialog records its
    // history and last folder in the user's configuration): the program stores nothing.
    explicit QtDialogBackend(DesktopProgressPacing pacing = {});
    QtDialogBackend(const QtDialogBackend&) = delete;
    QtDialogBackend& operator=(const QtDialogBackend&) = delete;

    bool ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
                    PageHandler handler) override;
    void ShowCursor(Cursor cursor) override;
    int ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                       unsigned style) override;
    bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) override;
    // The work runs on a thread of its own; the page's thread keeps an event loop that
    // paints and answers the window system but defers the page's input until the end.
    void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile) override;
    // On the launcher entry of the application's desktop file, and in Plasma's job view or
    // else a notification, over the session bus.
    void ShowProgress(const char* title, std::size_t done, std::size_t files) override;
    void HideProgress() override;
    // Over the session bus, as the desktop's notifications; one after a run takes the
    // place of the run's progress notification.
    void ShowNotification(const char* summary, const char* body, FileOffer offer) override;

    // What is on its way to the desktop still reaches it.
    ~QtDialogBackend() override;

private:
    bool waiting_ = false;     // the wait cursor is shown
    double shownShare_ = -1.0; // the progress on the launcher entry; below 0 none
    DesktopProgress desktopProgress_;
};

} // namespace corvane
