// The open-file request, the selection buffer it is answered in, and the rules a choice
// must pass on every backend, chosen in a dialog or dropped on a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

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
    bool refuseReadOnly = true;   // no read-only file, nor folder the user may not write
    std::uint16_t nameOffset = 0; // out: where the first name starts in `file`
};

// Lays a choice of `names` in `folder` out in the selection buffer, as
// base/selection_layout.h describes it and the run reads it back. False, leaving the
// buffer's first byte 0, when it does not fit, or the folder does not fit a directory
// slot.
bool FillFileSelection(OpenFileRequest& request, const std::string& folder,
                       const std::vector<std::string>& names);

// Why the files at `paths` (full paths of existing files) cannot be taken as a choice:
// files of two folders, or, where the request refuses read-only ones, a folder the user
// may not write, or a read-only file: one the user may not write, or whose owner may not
// (its mode's owner write bit clear), which is read-only to root too. Worded for the
// user; empty when they can be taken.
std::string ChoiceRefusal(const OpenFileRequest& request, const std::vector<std::string>& paths);

// Takes the files at `paths` as the choice, in the order given (a dialog gives them in
// the order its list shows them): lays them out in the request's buffer (a name given
// twice counts once) and makes their folder current. False, with the buffer's first byte
// 0 and the reason in `refusal`, when the list or the folder does not fit, or the folder
// cannot be made current.
//
// Every backend's dialog takes a choice the same way: while it is open it refuses what
// ChoiceRefusal names and stays open; once it closes, TakeChoice takes the rest.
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

} // namespace corvane
