// Dialog services: the calls the pages make to show modal pages, work their controls,
// ask questions and let the user choose files. Page code is written once against these
// calls; a backend (Qt widgets in the program, a scripted one in tests) stands behind
// them.
#pragma once

#include "ui/dialog_backend.h"
#include "ui/file_selection.h"
#include "ui/keyboard_rules.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Message box styles and answers.
constexpr unsigned MessageOk = 0x00;
constexpr unsigned MessageYesNo = 0x04;
constexpr unsigned MessageIconWarning = 0x30;
constexpr int AnswerOk = 1;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

// The standard window menu, as each page receives its own copy of it.
std::vector<std::string> StandardWindowMenu(); // Restore, Move, Size, Minimize, Maximize, "", Close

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

// Says `text` (in the locale's encoding) through the desktop's screen reader, as the page's
// word on what has just happened, leaving the focus where it is. A page that is not the
// active window says it once it is again, after the screen reader has read where the focus
// is there. Nothing shows on the page.
void Announce(PageHandle page, const char* text);

int ShowMessageBox(PageHandle owner, const char* text, const char* caption, unsigned style);

// Runs `work`, on a thread of its own where the backend has one, while the page stays on
// screen but busy: it repaints and answers the window system, and no handler of the page
// runs. Every click, key and close request made meanwhile, and every command of its
// controls however it comes (a screen reader's press too), is deferred, to reach the page
// in order once the handler that asked has returned; where Cancel, Escape or Close is among
// them, the page hears that Cancel alone. `meanwhile` runs on the page's thread as the
// work starts, now and then while it goes on (not more than about 20 times a second), and
// once after it has ended. Returns once the work has ended. The work calls no dialog
// service.
void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                  const std::function<void()>& meanwhile);

// How far a long run has got, `done` of `files`, shown where the desktop shows a
// program's progress (a bar on its launcher entry, a job in its notification area, a
// notification with a bar), until HideProgress. `title` says what the run does, in the
// locale's encoding.
void ShowProgress(const char* title, std::size_t done, std::size_t files);
void HideProgress();

// A word on the desktop, outside the program's windows, with the program's icon. The
// texts are in the locale's encoding, as paths are. Where the desktop shows buttons on
// notifications, one opens the offered file; elsewhere the texts alone show.
void ShowNotification(const char* summary, const char* body, FileOffer offer = {});

// True only for a real choice: then `file` holds the selection (folder, NUL, names each
// with a NUL, extra NUL; or one full path, NUL, extra NUL), `nameOffset` where the first
// name starts, and the chosen folder is the current directory.
bool GetOpenFileName(PageHandle owner, OpenFileRequest& request);

} // namespace corvane
