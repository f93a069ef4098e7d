#include "ui/file_selection.h"

#include "base/hex_digit.h"
#include "base/selection_layout.h"

#include "files/file_services.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// The chosen folder becomes the current directory, so it must fit a directory slot with
// its NUL.
constexpr std::size_t MaxFolderLength = DirectorySlotSize - 1;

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
std::string ParentFolder(const std::string& path) {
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

bool SameLetters(const std::string& text, const char* lower) {
    return text.size() == std::strlen(lower) &&
           std::equal(text.begin(), text.end(), lower, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

bool FillFileSelection(OpenFileRequest& request, const std::string& folder,
                       const std::vector<std::string>& names) {
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    request.file[0] = '\0';
    if (names.empty() || folder.empty() || folder.size() > MaxFolderLength) {
        return false;
    }
    std::size_t offset = 0;
    const std::string layout = SelectionLayout(folder, names, offset);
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
    const std::string folder = ParentFolder(paths.front());
    for (const std::string& path : paths) {
        if (ParentFolder(path) != folder) {
            return "The chosen files are not all in one folder.\nChoose files of one folder.";
        }
    }
    if (!request.refuseReadOnly) {
        return {};
    }
    // A run leaves a folder's names as it found them and only needs to make its temporary
    // files there: a folder is write-protected where the process may not write it, whatever
    // its owner's bit says to root.
    if (!MayWrite(folder.c_str())) {
        return ShownName(folder) +
               "\nThis folder is write-protected, so its files cannot be rewritten.\n"
               "Choose files in a folder you may change.";
    }
    for (const std::string& path : paths) {
        // A file's mode guards its content, which the run replaces: its owner's bit makes
        // it read-only to whoever runs the program, root too.
        if (!MayWrite(path.c_str()) || !OwnerMayWrite(path.c_str())) {
            return ShownName(NameOf(path)) +
                   "\nThis file is read-only, so it cannot be rewritten.\n"
                   "Choose files you may change.";
        }
    }
    return {};
}

namespace {

// Takes `names` in `folder` as they are.
bool TakeFolderChoice(OpenFileRequest& request, const std::string& folder,
                      const std::vector<std::string>& names, std::string& refusal) {
    refusal.clear();
    if (!FillFileSelection(request, folder, names)) {
        refusal = folder.size() > MaxFolderLength
                      ? ShownName(folder) + "\nThe path of this folder is longer than " +
                            std::to_string(MaxFolderLength) +
                            " characters.\nChoose files in a folder with a shorter path."
                      : "The names of the chosen files need more than " +
                            std::to_string(request.fileCapacity) +
                            " bytes.\nChoose fewer files at a time.";
        return false;
    }
    // The pages read the chosen folder back as the current directory.
    if (const FileResult entered = SetCurrentDirectory(folder.c_str()); !entered) {
        const std::string reason = std::strerror(entered.error);
        request.file[0] = '\0';
        refusal = ShownName(folder) + "\nThis folder cannot be opened: " + reason + ".";
        return false;
    }
    return true;
}

} // namespace

bool TakeChoice(OpenFileRequest& request, const std::vector<std::string>& paths,
                std::string& refusal) {
    refusal.clear();
    if (paths.empty() || request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    const std::string folder = ParentFolder(paths.front());
    // The run would rewrite a name given twice twice over, and so undo its own work.
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        std::string name = NameOf(path);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return TakeFolderChoice(request, folder, names, refusal);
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
        const int high = at + 2 < rest.size() ? HexDigitValue(rest[at + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(rest[at + 2]) : -1;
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
