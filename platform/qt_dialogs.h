// The dialog services on Qt Widgets: pages as modal dialogs built from their templates,
// Qt's message boxes, Qt's own file dialog and the application's override cursor.
// Needs a QApplication; the program entry makes one and installs this backend.
#pragma once

#include "platform/dialog_services.h"

namespace corvane {

class QtDialogBackend final : public DialogBackend {
public:
    // Keeps the toolkit from writing dialog settings of its own (a file dialog records its
    // history and last folder in the user's configuration): the program stores nothing.
    QtDialogBackend();

    bool ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
                    PageHandler handler) override;
    void ShowCursor(Cursor cursor) override;
    int ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                       unsigned style) override;
    bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) override;

private:
    bool waiting_ = false; // the wait cursor is shown
};

} // namespace corvane
