// Dialog services: the calls the pages make to show modal pages, work their controls,
// ask questions and let the user choose files. Page code is written once against these
// calls; a backend (Qt widgets in the program, a scripted one in tests) stands behind
// them.
#pragma once

#include "platform/dialogs/dialog_template.h"

#include <cstddef>
#include <cstdint>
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
using PageHandler = void (*)(PageHandle page, PageEvent event, int id);

// Command ids the services send of their own accord.
constexpr int CommandOk = 1;     // Enter with no enabled default push button
constexpr int CommandCancel = 2; // Escape, and Close on the window

// The command Enter gives: the focused push button's (`focused` is an index of the
// template, or -1), else the enabled default push button's, else CommandOk. A disabled
// button is never pressed.
int EnterCommand(const DialogTemplate& dialog, int focused, const ControlEnabled& enabled);

// Message box styles and answers.
constexpr unsigned MessageOk = 0x00;
constexpr unsigned MessageYesNo = 0x04;
constexpr unsigned MessageIconWarning = 0x30;
constexpr int AnswerOk = 1;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

enum class Cursor { Arrow, Wait };

// The standard window menu, as each page receives its own copy of it.
std::vector<std::string> StandardWindowMenu(); // Restore, Move, Size, Minimize, Maximize, "", Close

// The open-file request: the buffers the dialog fills and the choices it offers.
struct OpenFileRequest {
    char* file = nullptr;         // receives the selection; its first byte 0 = empty name field
    std::size_t fileCapacity = 0; // bytes
    char* fileTitle = nullptr;    // receives the first chosen name
    std::size_t fileTitleCapacity = 0;
    const char* filterText = nullptr;    // what the user reads, "All Files (*.*)"
    const char* filterPattern = nullptr; // what it matches, "*"
    const char* initialDirectory = nullptr;
    bool allowMultiple = true;
    bool refuseReadOnly = true;   // no file, nor folder, that the user may not write
    std::uint16_t nameOffset = 0; // out: where the first name starts in `file`
};

// Shows a modal page made from `templateId` of the module and returns once it has
// ended. Without an owner the page is centred on the screen; with one (the About box)
// it is placed at the owner's client top-left. False if the page cannot be made.
bool ShowDialog(const ModuleInstance& module, int templateId, PageHandle owner,
                PageHandler handler);

// The page closes once the running handler returns.
void EndDialog(PageHandle page, int result);

// The page's own copy of its window menu.
std::vector<std::string> WindowMenuItems(PageHandle page);
bool DeleteWindowMenuItem(PageHandle page, int position);

void CheckRadioButton(PageHandle page, int firstId, int lastId, int checkedId);
// A control that is not a checked button reads as unchecked.
bool IsButtonChecked(PageHandle page, int id);
// The id of the control after `id` in its control group (forward, wrapping).
int NextGroupItemId(PageHandle page, int id);

void EnableControl(PageHandle page, int id, bool enabled);
bool IsControlEnabled(PageHandle page, int id);
void FocusControl(PageHandle page, int id);

// Copies at most capacity - 1 characters and a NUL; returns the count copied.
int GetControlText(PageHandle page, int id, char* buffer, int capacity);
void SetControlText(PageHandle page, int id, const char* text);

// Shown at once, not only once the handler returns.
void ShowCursor(Cursor cursor);

// Whether files may be dropped on the page; no page takes drops until it says so. A
// page whose handler is still running (under a dialog or message box) takes none.
void AcceptDrops(PageHandle page, bool accept);
// During a drop event: what was dropped, one URI each, as text/uri-list gave them.
std::vector<std::string> DroppedUris(PageHandle page);

int ShowMessageBox(PageHandle owner, const char* text, const char* caption, unsigned style);

// Runs `work`, on a thread of its own where the backend has one, while the page stays on
// screen but busy: it repaints and answers the window system, and every click, key and
// close request made meanwhile is held, to reach the page in order once the handler that
// asked has returned. `meanwhile` runs on the page's thread as the work starts, now and
// then while it goes on (not more than about 20 times a second), and once after it has
// ended. Returns once the work has ended. The work calls no dialog service.
void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                  const std::function<void()>& meanwhile);

// The share done of a long run, 0 to 1, shown where the desktop shows a program's
// progress (a bar on its launcher entry), until HideProgress.
void ShowProgress(double share);
void HideProgress();

// A word on the desktop, outside the program's windows, with the program's icon. The
// texts are in the locale's encoding, as paths are.
void ShowNotification(const char* summary, const char* body);

// True only for a real choice: then `file` holds the selection (folder, NUL, names each
// with a NUL, extra NUL; or one full path, NUL, extra NUL), `nameOffset` where the first
// name starts, and the chosen folder is the current directory.
bool GetOpenFileName(PageHandle owner, OpenFileRequest& request);

// Lays a choice of `names` in `folder` out in the selection buffer. False, leaving the
// buffer's first byte 0, when it does not fit, or the folder does not fit a directory
// slot.
bool FillFileSelection(OpenFileRequest& request, const std::string& folder,
                       const std::vector<std::string>& names);

// Why the files at `paths` (full paths of existing files) cannot be taken as a choice:
// files of two folders, or, where the request refuses read-only ones, a file or folder
// the user may not write. Worded for the user; empty when they can be taken.
std::string ChoiceRefusal(const OpenFileRequest& request, const std::vector<std::string>& paths);

// Takes the files at `paths` as the choice: lays them out in the request's buffer (a name
// given twice counts once) and makes their folder current. False, with the buffer's first
// byte 0 and the reason in `refusal`, when the list or the folder does not fit, or the
// folder cannot be made current.
bool TakeChoice(OpenFileRequest& request, const std::vector<std::string>& paths,
                std::string& refusal);

// The local path a file: URI names ("file:///path", or with the host localhost), its
// escaped bytes decoded; empty for any other URI.
std::string LocalPathOfUri(const std::string& uri);

// Files dropped on a page, taken as a choice on the dialog's terms: every URI must name an
// existing local file, not a folder, and the files must pass ChoiceRefusal and TakeChoice.
// False with the reason in `refusal`.
bool TakeDroppedChoice(OpenFileRequest& request, const std::vector<std::string>& uris,
                       std::string& refusal);

// What stands behind the calls above.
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
    virtual void ShowProgress(double share) = 0;
    virtual void HideProgress() = 0;
    virtual void ShowNotification(const char* summary, const char* body) = 0;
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
};

// The backend every call goes to; the program installs the Qt one, tests a scripted one.
void InstallDialogBackend(DialogBackend* backend);

} // namespace corvane
