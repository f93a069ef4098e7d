// A page or About box as a modal Qt dialog built from its template, and the windows a page
// owns.
#pragma once

#include "platform/dialogs/dialog_services.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace corvane::qt {

// Opens the page over `owner` and returns once it has ended.
bool ShowPage(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
              PageHandler handler);

// Runs `work` on a thread of its own while the page keeps painting; its input waits until
// the end.
void RunPageWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile);

// The page's window, or none where the handle is not a page of this backend.
QWidget* PageWindow(PageHandle page);

// Once a window the page owns has closed, the keyboard goes back to the page, with its
// focus where it was; not every platform hands activation back by itself.
void ReturnTo(QWidget* owner);

// A refusal as the dialog services word it; the names in it are the file system's bytes.
void Tell(QWidget* parent, const QString& caption, const std::string& text);

} // namespace corvane::qt
