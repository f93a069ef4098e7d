/*
 * Forwards what pages ask of their dialogs, either to one backend shared by the whole program or
 * to the page object itself. Showing a page, message boxes, the cursor, progress and file choosing
 * go through the shared pointer, so InstallDialogBackend has to run first; until then these calls
 * do nothing or return false or 0, though RunWhileBusy still does its work. Calls about a page's
 * controls, text or menu go straight to the page and need a non-null handle. EnterCommand and
 * FillFileSelection need no backend and work from their arguments alone.
 */
#include "platform/dialog_services.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// Returns a reference to the pointer, so the same function serves for reading and for installing.
// As a local static it is null from the first call on, whatever the order in which other files'
// statics are set up.
DialogBackend*& Backend() {
    static DialogBackend* backend = nullptr;
    return backend;
}

} // namespace

// Keeps the bare pointer and never deletes it, so the backend must outlive every later call here.
// Null turns the services off again.
void InstallDialogBackend(DialogBackend* backend) {
    Backend() = backend;
}

int EnterCommand(const DialogTemplate& dialog, int focused, const ControlEnabled& enabled) {
    const auto isPushButton = [&](int index) {
        return dialog.controls[static_cast<std::size_t>(index)].kind == ControlKind::PushButton;
    };
    // A focused push button wins over the default one, but only while enabled. A negative index
    // means no focus; any other must lie inside the template, since isPushButton indexes without a
    // check.
    if (focused >= 0 && isPushButton(focused) && enabled(focused)) {
        return dialog.controls[static_cast<std::size_t>(focused)].id;
    }
    // With the focus on an edit or a radio button, or nowhere, the first enabled push button
    // flagged as default answers. A disabled default is passed over, so a later one may still be
    // taken.
    for (int index = 0; index < static_cast<int>(dialog.controls.size()); ++index) {
        const ControlTemplate& control = dialog.controls[static_cast<std::size_t>(index)];
        if (isPushButton(index) && (control.flags & DefaultButton) != 0 && enabled(index)) {
            return control.id;
        }
    }
    return CommandOk;
}

std::vector<std::string> StandardWindowMenu() {
    return {"Restore", "Move", "Size", "Minimize", "Maximize", "", "Close"};
}

bool ShowDialog(const ModuleInstance& module, int templateId, PageHandle owner,
                PageHandler handler) {
    const DialogTemplate* dialog = FindDialogTemplate(module, templateId);
    // An unknown template id and an absent backend give the caller the same false.
    if (dialog == nullptr || Backend() == nullptr) {
        return false;
    }
    return Backend()->ShowDialog(module, *dialog, owner, handler);
}

void EndDialog(PageHandle page, int result) {
    page->End(result);
}

std::vector<std::string> WindowMenuItems(PageHandle page) {
    return page->WindowMenu();
}

bool DeleteWindowMenuItem(PageHandle page, int position) {
    auto& menu = page->WindowMenu();
    if (position < 0 || static_cast<std::size_t>(position) >= menu.size()) {
        return false;
    }
    // Later items move down by one: after position 4 is deleted, the former item 5 is at 4. To
    // delete several by their original positions, start with the highest.
    menu.erase(menu.begin() + position);
    return true;
}

void CheckRadioButton(PageHandle page, int firstId, int lastId, int checkedId) {
    // Both ends are included and the ids must be consecutive. With ids 10 to 12 and checkedId 11,
    // 10 and 12 are cleared and 11 is set; a checkedId outside the range clears the whole range.
    for (int id = firstId; id <= lastId; ++id) {
        page->SetChecked(id, id == checkedId);
    }
}

bool IsButtonChecked(PageHandle page, int id) {
    return page->Checked(id);
}

int NextGroupItemId(PageHandle page, int id) {
    const DialogTemplate& dialog = page->Template();
    const int index = ControlIndex(dialog, id);
    if (index < 0) {
        return id;
    }
    return dialog.controls[static_cast<std::size_t>(NextInGroup(dialog, index))].id;
}

void EnableControl(PageHandle page, int id, bool enabled) {
    page->SetEnabled(id, enabled);
}

bool IsControlEnabled(PageHandle page, int id) {
    return page->Enabled(id);
}

void FocusControl(PageHandle page, int id) {
    page->SetFocus(id);
}

int GetControlText(PageHandle page, int id, char* buffer, int capacity) {
    if (capacity <= 0) {
        return 0;
    }
    const std::string text = page->Text(id);
    // One byte is held back for the NUL: "hello" with capacity 4 gives "hel" and returns 3.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

void SetControlText(PageHandle page, int id, const char* text) {
    page->SetText(id, text);
}

void ShowCursor(Cursor cursor) {
    if (Backend() != nullptr) {
        Backend()->ShowCursor(cursor);
    }
}

int ShowMessageBox(PageHandle owner, const char* text, const char* caption, unsigned style) {
    if (Backend() == nullptr) {
        return 0;
    }
    return Backend()->ShowMessageBox(owner, text, caption, style);
}

void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                  const std::function<void()>& meanwhile) {
    if (Backend() == nullptr) {
        // Without a backend the work runs on the calling thread and `meanwhile` is not called, so
        // no result may depend on `meanwhile` having run.
        work();
        return;
    }
    Backend()->RunWhileBusy(page, work, meanwhile);
}

void ShowProgress(double share) {
    if (Backend() != nullptr) {
        Backend()->ShowProgress(share);
    }
}

void HideProgress() {
    if (Backend() != nullptr) {
        Backend()->HideProgress();
    }
}

void ShowNotification(const char* summary, const char* body) {
    if (Backend() != nullptr) {
        Backend()->ShowNotification(summary, body);
    }
}

bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    if (Backend() == nullptr) {
        return false;
    }
    return Backend()->GetOpenFileName(owner, request);
}

bool FillFileSelection(OpenFileRequest& request, const std::string& folder,
                       const std::vector<std::string>& names) {
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    // Emptied before the checks, so a refused selection reads back as an empty string and not as
    // an earlier choice.
    request.file[0] = '\0';
    // The folder must fit a directory slot: 260 characters and a NUL.
    if (names.empty() || folder.empty() || folder.size() > 260) {
        return false;
    }
    std::string layout;
    std::size_t offset = 0;
    if (names.size() == 1) {
        // One name becomes a full path: "/home/ann" and "a.txt" give "/home/ann/a.txt" with offset
        // 10. The slash is added only where missing, so the root gives "/a.txt" and not "//a.txt".
        layout = folder.back() == '/' ? folder : folder + "/";
        offset = layout.size();
        layout += names.front();
    } else {
        layout = folder;
        // With several names the folder stands alone and the names follow, each after a NUL; the 1
        // counts the NUL behind the folder.
        offset = layout.size() + 1;
        for (const auto& name : names) {
            layout.push_back('\0');
            layout += name;
        }
    }
    // The first NUL ends the last name, the second ends the whole list. Both count toward the
    // capacity checked below.
    layout.push_back('\0');
    layout.push_back('\0');
    if (layout.size() > request.fileCapacity || offset > UINT16_MAX) {
        return false;
    }
    std::memcpy(request.file, layout.data(), layout.size());
    request.nameOffset = static_cast<std::uint16_t>(offset);
    if (request.fileTitle != nullptr && request.fileTitleCapacity > 0) {
        const std::string& title = names.front();
        const std::size_t count = std::min(title.size(), request.fileTitleCapacity - 1);
        std::memcpy(request.fileTitle, title.data(), count);
        request.fileTitle[count] = '\0';
    }
    return true;
}

} // namespace corvane
