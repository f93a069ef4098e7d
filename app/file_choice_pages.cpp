#include "app/file_choice_pages.h"

#include "app/page_commands.h"
#include "app/wizard_slots.h"
#include "platform/file_services.h"
#include "transform/run_slots.h"

namespace corvane {

namespace {

constexpr std::size_t FileTitleSize = 260;

// Each page hands the dialog a title buffer of its own; nothing reads it afterwards.
char EncryptFileTitle[FileTitleSize];
char DecryptFileTitle[FileTitleSize];

// Told as the open-file dialog tells its own refusals of a choice: under its title.
constexpr const char* ChooserCaption = "Open";
constexpr const char* FolderUnknown =
    "The folder of the chosen files cannot be read back as the current folder, so the "
    "files cannot be found again.\nChoose files in another folder.";

void Choose(const FileChoicePage& ids, char (&fileTitle)[FileTitleSize], PageHandle page) {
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
    const bool chosen = GetOpenFileName(page, request);
    // The dialog leaves the chosen files' folder current. A folder that cannot be read
    // back would send the run to the root instead, so such a choice does not count.
    const bool folderKnown = GetCurrentDirectory(SelectionDirectory);
    if (chosen && !folderKnown) {
        ShowMessageBox(page, FolderUnknown, ChooserCaption, MessageOk | MessageIconWarning);
        return;
    }
    if (chosen) {
        EnableControl(page, ids.nextStep, true);
        EnableControl(page, ids.choose, false);
        NameOffset = request.nameOffset;
    }
}

void HandleChoicePage(const FileChoicePage& ids, char (&fileTitle)[FileTitleSize], PageHandle page,
                      PageEvent event, int id) {
    // Nothing reads the buffer's first byte; cleared, it keeps the dialog's name field
    // empty on every choice.
    FileSelection[0] = '\0';
    if (event == PageEvent::Open) {
        TrimWindowMenu(page);
        return;
    }
    if (id == ids.choose) {
        Choose(ids, fileTitle, page);
    } else if (id == ids.nextStep) {
        LeavePage(page, ids.nextState);
    } else if (id == CommandCancel) {
        LeavePage(page, NoPageState);
    } else if (id == ids.about) {
        ShowAboutBox(page);
    }
}

} // namespace

void EncryptChoiceHandler(PageHandle page, PageEvent event, int id) {
    HandleChoicePage(EncryptChoicePage, EncryptFileTitle, page, event, id);
}

void DecryptChoiceHandler(PageHandle page, PageEvent event, int id) {
    HandleChoicePage(DecryptChoicePage, DecryptFileTitle, page, event, id);
}

} // namespace corvane
