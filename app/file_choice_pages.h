// The file choice pages (105 to encrypt, 109 to decrypt): the user chooses the files of
// one folder in the open-file dialog, or drops them on the page from a file manager.
#pragma once

#include "app/page_templates.h"
#include "app/wizard_slots.h"
#include "platform/dialogs/dialog_services.h"

#include <cstdint>

namespace corvane {

// What tells the two twin pages apart.
struct FileChoicePage {
    int templateId;
    const char* caption;
    int choose;
    int nextStep;
    int about;
    std::int32_t nextState; // the run page Next Step leads to
};

constexpr FileChoicePage EncryptChoicePage{
    EncryptChoicePageId, "Corvane: step 1. Choosing files to encrypt", 1017, 1018, 1016,
    EncryptRunState};
constexpr FileChoicePage DecryptChoicePage{
    DecryptChoicePageId, "Corvane: step 1. Choosing files to decrypt", 1045, 1030, 1028,
    DecryptRunState};

void EncryptChoiceHandler(PageHandle page, PageEvent event, int id);
void DecryptChoiceHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
