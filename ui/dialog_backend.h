// The two sides a dialog backend implements: the backend the dialog services call, and
// the open pages whose controls it keeps.
#pragma once

#include "ui/dialog_template.h"
#include "ui/file_selection.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// One open page or About box. Backends derive from it; pages only pass it around.
class Page;
using PageHandle = Page*;

// Drop: files were dropped on a page that accepts drops (id 0); DroppedUris names them.
enum class PageEvent { Open, Command, Drop };

// A page's handler: the open and drop events (id 0) and command events with a control id.
using PageHandler = std::function<void(PageHandle page, PageEvent event, int id)>;

enum class Cursor { Arrow, Wait };

// A file a notification offers to open with the desktop's own handler, on a button
// named `label`, while the program runs. Both in the locale's encoding; no offer when
// either is null.
struct FileOffer {
    const char* label = nullptr;
    const char* path = nullptr; // a full path
};

// What stands behind the dialog services.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual bool ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog,
                            PageHandle owner, PageHandler handler) = 0;
    virtual void ShowCursor(Cursor cursor) = 0;
    virtual int ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                               unsigned style) = 0;
    virtual bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) = 0;
    virtual void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                              const std::function<void()>& meanwhile) = 0;
    virtual void ShowProgress(const char* title, std::size_t done, std::size_t files) = 0;
    virtual void HideProgress() = 0;
    virtual void ShowNotification(const char* summary, const char* body, FileOffer offer) = 0;
};

// The page side of a backend: the state of one open page's controls.
class Page {
public:
    virtual ~Page() = default;
    virtual void End(int result) = 0;
    virtual std::vector<std::string>& WindowMenu() = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool Checked(int id) const = 0;
    virtual void SetEnabled(int id, bool enabled) = 0;
    virtual bool Enabled(int id) const = 0;
    virtual void SetFocus(int id) = 0;
    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual const DialogTemplate& Template() const = 0;
    virtual void SetAcceptDrops(bool accept) = 0;
    virtual std::vector<std::string> Dropped() const = 0;
    virtual void Announce(const std::string& text) = 0;
};

// The backend every call goes to; the program installs the Qt one, tests a scripted one.
// Returns the one it replaces.
DialogBackend* InstallDialogBackend(DialogBackend* backend);

} // namespace corvane
