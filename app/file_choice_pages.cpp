#include "app/file_choice_pages.h"

#include "app/page_commands.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "base/selection_layout.h"
#include "files/file_services.h"

#include <string>

namespace corvane {

namespace {

constexpr std::size_t FileTitleSize = 260;

// Each page hands the dialog a title buffer of its own; nothing reads it afterwards.
char EncryptFileTitle[FileTitleSize];
char DecryptFileTitle[FileTitleSize];

// The dialog's own refusals of a choice come under its title, with a warning sign; the
// page's refusal of a folder it cannot read back comes alike.
constexpr const char* ChooserCaption = "Open";
constexpr unsigned ChooserStyle = MessageOk | MessageIconWarning;
constexpr const char* FolderUnknown =
    "The folder of the chosen files cannot be read back as the current folder, so the "
    "files cannot be found again.\nChoose files in another folder.";

OpenFileRequest ChoiceRequest(char (&fileTitle)[FileTitleSize]) {
    OpenFileRequest request;
    request.file = FileSelection; // its first byte is 0: the name field starts empty
    request.fileCapacity = FileSelectionSize;
    request.fileTitle = fileTitle;
    request.fileTitleCapacity = FileTitleSize;
    request.filterText = "All Files (*.*)";
    request.filterPattern = "*";
    request.initialDirectory = "/";
    request.allowMultiple = true;
    request.refuseReadOnly = true;
    return request;
}

// After the dialog or a drop: a choice leaves its folder current. A folder that cannot be
// read back would send the run to the root instead, and one that cannot be held open could
// be swapped before the run, so such a choice does not count. A refusal here looks like the
// other refusals of the same way of choosing.
void SettleChoice(const FileChoiceTraits& ids, PageHandle page, const OpenFileRequest& request,
                  bool chosen, const char* refusalCaption, unsigned refusalStyle) {
    const FileResult folderKnown = GetCurrentDirectory(SelectionDirectory);
    if (chosen && (!folderKnown || !PinSelectionFolder(SelectionDirectory))) {
        ShowMessageBox(page, FolderUnknown, refusalCaption, refusalStyle);
        return;
    }
    if (chosen) {
        EnableControl(page, ids.nextStep, true);
        EnableControl(page, ids.choose, false);
        AcceptDrops(page, false);
        NameOffset = request.nameOffset;
        // The page shows no names; a screen reader hears how many were taken, a name given
        // twice counted once, as the run will rewrite them.
        const std::size_t count =
            SelectionNames(request.file, request.fileCapacity, request.nameOffset).size();
        Announce(page,
                 (std::to_string(count) + (count == 1 ? " file chosen" : " files chosen")).c_str());
    }
}

void Choose(const FileChoiceTraits& ids, char (&fileTitle)[FileTitleSize], PageHandle page) {
    OpenFileRequest request = ChoiceRequest(fileTitle);
    const bool chosen = GetOpenFileName(page, request);
    SettleChoice(ids, page, request, chosen, ChooserCaption, ChooserStyle);
}

// Files dropped from a file manager count as the dialog's choice would, refusals and all.
void TakeDrop(const FileChoiceTraits& ids, char (&fileTitle)[FileTitleSize], PageHandle page) {
    OpenFileRequest request = ChoiceRequest(fileTitle);
    std::string refusal;
    const bool chosen = TakeDroppedChoice(request, DroppedUris(page), refusal);
    if (!refusal.empty()) {
        ShowMessageBox(page, refusal.c_str(), "Error!", MessageOk);
    }
    SettleChoice(ids, page, request, chosen, "Error!", MessageOk);
}

void HandleChoicePage(const FileChoiceTraits& ids, char (&fileTitle)[FileTitleSize],
                      PageHandle page, PageEvent event, int id) {
    // Nothing reads the buffer's first byte; cleared, it keeps the dialog's name field
    // empty on every choice.
    FileSelection[0] = '\0';
    if (event == PageEvent::Open) {
        TrimWindowMenu(page);
        AcceptDrops(page, true);
        return;
    }
    if (event == PageEvent::Drop) {
        TakeDrop(ids, fileTitle, page);
        return;
    }
    if (id == ids.choose) {
        Choose(ids, fileTitle, page);
    } else if (id == ids.nextStep) {
        LeavePage(page, ids.nextState);
    } else {
        HandlePageCommand(page, id, ids.about);
    }
}

} // namespace

void EncryptChoiceHandler(PageHandle page, PageEvent event, int id) {
    HandleChoicePage(EncryptChoiceTraits, EncryptFileTitle, page, event, id);
}

void DecryptChoiceHandler(PageHandle page, PageEvent event, int id) {
    HandleChoicePage(DecryptChoiceTraits, DecryptFileTitle, page, event, id);
}

} // namespace corvane
