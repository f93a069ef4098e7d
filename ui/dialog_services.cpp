#include "ui/dialog_services.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

DialogBackend*& Backend() {
    static DialogBackend* backend = nullptr;
    return backend;
}

} // namespace

DialogBackend* InstallDialogBackend(DialogBackend* backend) {
    return std::exchange(Backend(), backend);
}

std::vector<std::string> StandardWindowMenu() {
    return {"Restore", "Move", "Size", "Minimize", "Maximize", "", "Close"};
}

bool ShowDialog(const ModuleInstance& module, int templateId, PageHandle owner,
                PageHandler handler) {
    const DialogTemplate* dialog = FindDialogTemplate(module, templateId);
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
    menu.erase(menu.begin() + position);
    return true;
}

void CheckRadioButton(PageHandle page, int firstId, int lastId, int checkedId) {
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
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

void SetControlText(PageHandle page, int id, const char* text) {
    page->SetText(id, text);
}

void AcceptDrops(PageHandle page, bool accept) {
    page->SetAcceptDrops(accept);
}

std::vector<std::string> DroppedUris(PageHandle page) {
    return page->Dropped();
}

void Announce(PageHandle page, const char* text) {
    page->Announce(text);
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
        work();
        return;
    }
    Backend()->RunWhileBusy(page, work, meanwhile);
}

void ShowProgress(const char* title, std::size_t done, std::size_t files) {
    if (Backend() != nullptr) {
        Backend()->ShowProgress(title, done, files);
    }
}

void HideProgress() {
    if (Backend() != nullptr) {
        Backend()->HideProgress();
    }
}

void ShowNotification(const char* summary, const char* body, FileOffer offer) {
    if (Backend() != nullptr) {
        Backend()->ShowNotification(summary, body, offer);
    }
}

bool GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    if (Backend() == nullptr) {
        return false;
    }
    return Backend()->GetOpenFileName(owner, request);
}

} // namespace corvane
