#include "platform/dialogs/dialog_services.h"

#include "platform/files/file_services.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

DialogBackend*& Backend() {
    static DialogBackend* backend = nullptr;
    return backend;
}

// A path or name for a line of a message: a long one loses its middle, since a message
// box cannot break a name that has no blanks. A character of several bytes is kept whole.
std::string ShownName(const std::string& name) {
    constexpr std::size_t Kept = 28; // bytes on either side of the cut
    if (name.size() <= 2 * Kept + 3) {
        return name;
    }
    const auto continues = [&name](std::size_t at) {
        return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
    };
    std::size_t head = Kept;
    while (head > 0 && continues(head)) {
        --head;
    }
    std::size_t tail = name.size() - Kept;
    while (tail < name.size() && continues(tail)) {
        ++tail;
    }
    return name.substr(0, head) + "..." + name.substr(tail);
}

// A full path's folder, as the selection writes it: no trailing slash but at the root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int HexDigit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

bool SameLetters(const std::string& text, const char* lower) {
    return text.size() == std::strlen(lower) &&
           std::equal(text.begin(), text.end(), lower, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

void InstallDialogBackend(DialogBackend* backend) {
    Backend() = backend;
}

int EnterCommand(const DialogTemplate& dialog, int focused, const ControlEnabled& enabled) {
    const auto isPushButton = [&](int index) {
        return dialog.controls[static_cast<std::size_t>(index)].kind == ControlKind::PushButton;
    };
    if (focused >= 0 && isPushButton(focused) && enabled(focused)) {
        return dialog.controls[static_cast<std::size_t>(focused)].id;
    }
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
    if (dialog == nullptr || Backend() == nullptr) {
        return false;
    }
    // The backend gets the template found in the module by reference, so the module's data must
    // stay in place while the page is open.
    return Backend()->ShowDialog(module, *dialog, owner, handler);
}

void EndDialog(PageHandle page, int result) {
    page->End(result);
}

std::vector<std::string> WindowMenuItems(PageHandle page) {
    return page->WindowMenu();
}

bool DeleteWindowMenuItem(PageHandle page, int position) {
    // Taken by reference, since the deletion has to change the page's own menu; WindowMenuItems
    // hands out a copy instead.
    auto& menu = page->WindowMenu();
    if (position < 0 || static_cast<std::size_t>(position) >= menu.size()) {
        return false;
    }
    menu.erase(menu.begin() + position);
    return true;
}

void CheckRadioButton(PageHandle page, int firstId, int lastId, int checkedId) {
    // Each id in the range is set, not just the chosen one, so no button checked earlier stays
    // checked beside it.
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
    // An id that the template lacks comes back unchanged, so a caller stepping through a group
    // stays where it is.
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
    // With no room even for the NUL, the buffer is left untouched. This also keeps capacity - 1
    // from going negative before its conversion to an unsigned size.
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

void ShowCursor(Cursor cursor) {
    if (Backend() != nullptr) {
        Backend()->ShowCursor(cursor);
    }
}

int ShowMessageBox(PageHandle owner, const char* text, const char* caption, unsigned style) {
    if (Backend() == nullptr) {
        // 0 is none of the answers AnswerOk, AnswerYes or AnswerNo, so a question that was not
        // shown is not taken for a yes.
        return 0;
    }
    return Backend()->ShowMessageBox(owner, text, caption, style);
}

void RunWhileBusy(PageHandle page, const std::function<void()>& work,
                  const std::function<void()>& meanwhile) {
    if (Backend() == nullptr) {
        // Done in place, so the caller can still rely on the work having ended on return;
        // `meanwhile` is left out.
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
    request.file[0] = '\0';
    // The folder must fit a directory slot: 260 characters and a NUL.
    if (names.empty() || folder.empty() || folder.size() > 260) {
        return false;
    }
    std::string layout;
    std::size_t offset = 0;
    if (names.size() == 1) {
        layout = folder.back() == '/' ? folder : folder + "/";
        offset = layout.size();
        layout += names.front();
    } else {
        layout = folder;
        offset = layout.size() + 1;
        for (const auto& name : names) {
            layout.push_back('\0');
            layout += name;
        }
    }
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

std::string ChoiceRefusal(const OpenFileRequest& request, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return {};
    }
    const std::string folder = FolderOf(paths.front());
    for (const std::string& path : paths) {
        if (FolderOf(path) != folder) {
            return "The chosen files are not all in one folder.\nChoose files of one folder.";
        }
    }
    if (!request.refuseReadOnly) {
        return {};
    }
    if (!MayWrite(folder.c_str())) {
        return ShownName(folder) +
               "\nThis folder is write-protected, so its files cannot be rewritten.\n"
               "Choose files in a folder you may change.";
    }
    for (const std::string& path : paths) {
        if (!MayWrite(path.c_str())) {
            return ShownName(NameOf(path)) +
                   "\nThis file is read-only, so it cannot be rewritten.\n"
                   "Choose files you may change.";
        }
    }
    return {};
}

bool TakeChoice(OpenFileRequest& request, const std::vector<std::string>& paths,
                std::string& refusal) {
    refusal.clear();
    if (paths.empty() || request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    const std::string folder = FolderOf(paths.front());
    // The run would rewrite a name given twice twice over, and so undo its own work.
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        std::string name = NameOf(path);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    if (!FillFileSelection(request, folder, names)) {
        refusal = folder.size() >= DirectorySlotSize
                      ? ShownName(folder) + "\nThe path of this folder is longer than " +
                            std::to_string(DirectorySlotSize - 1) +
                            " characters.\nChoose files in a folder with a shorter path."
                      : "The names of the chosen files need more than " +
                            std::to_string(request.fileCapacity) +
                            " bytes.\nChoose fewer files at a time.";
        return false;
    }
    // The pages read the chosen folder back as the current directory.
    if (!SetCurrentDirectory(folder.c_str())) {
        const std::string reason = std::strerror(errno);
        request.file[0] = '\0';
        refusal = ShownName(folder) + "\nThis folder cannot be opened: " + reason + ".";
        return false;
    }
    return true;
}

std::string LocalPathOfUri(const std::string& uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || !SameLetters(uri.substr(0, colon), "file")) {
        return {};
    }
    std::string rest = uri.substr(colon + 1);
    // What follows the path is no part of the file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0) {
        const std::size_t pathStart = rest.find('/', 2);
        const std::string host =
            rest.substr(2, pathStart == std::string::npos ? std::string::npos : pathStart - 2);
        if (!host.empty() && !SameLetters(host, "localhost")) {
            return {}; // another computer's file
        }
        rest = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    }
    if (rest.empty() || rest.front() != '/') {
        return {};
    }
    std::string path;
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] != '%') {
            path.push_back(rest[at]);
            continue;
        }
        const int high = at + 2 < rest.size() ? HexDigit(rest[at + 1]) : -1;
        const int low = high >= 0 ? HexDigit(rest[at + 2]) : -1;
        // A NUL would end the path early and name another file.
        if (low < 0 || (high == 0 && low == 0)) {
            return {};
        }
        path.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return path;
}

bool TakeDroppedChoice(OpenFileRequest& request, const std::vector<std::string>& uris,
                       std::string& refusal) {
    refusal.clear();
    if (request.file != nullptr && request.fileCapacity > 0) {
        request.file[0] = '\0';
    }
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        const std::string path = LocalPathOfUri(uri);
        if (path.empty()) {
            refusal = ShownName(uri) +
                      "\nThis is not a file on this computer, so it cannot be rewritten.\n"
                      "Choose files in this computer's folders.";
            return false;
        }
        // Through a link, as the dialog sees it.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (!std::filesystem::exists(status)) {
            refusal = ShownName(path) + "\nThis file does not exist, so it cannot be rewritten.\n"
                                        "Choose files that exist.";
            return false;
        }
        if (std::filesystem::is_directory(status)) {
            refusal = ShownName(path) + "\nThis is a folder, so it cannot be rewritten.\n"
                                        "Choose the files in it instead.";
            return false;
        }
        paths.push_back(path);
    }
    refusal = ChoiceRefusal(request, paths);
    return refusal.empty() && TakeChoice(request, paths, refusal);
}

} // namespace corvane
