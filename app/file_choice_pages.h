// The file choice pages (105 to encrypt, 109 to decrypt): the user chooses the files of
// one folder in the open-file dialog, or drops them on the page from a file manager.
#pragma once

#include "app/page_templates.h"
#include "app/wizard_slots.h"
#include "ui/dialog_services.h"

#include <cstdint>

namespace corvane {

// What tells the two twin pages apart.
struct FileChoiceTraits {
    int templateId;
    const char* caption;
    int choose;
    int nextStep;
    int about;
    std::int32_t nextState; // the run page Next Step leads to
};

constexpr FileChoiceTraits EncryptChoiceTraits{
    .templateId = EncryptChoicePageId,
    .caption = "Corvane: step 1. Choosing files to encrypt",
    .choose = 1017,
    .nextStep = 1018,
    .about = 1016,
    .nextState = EncryptRunState,
};
constexpr FileChoiceTraits DecryptChoiceTraits{
    .templateId = DecryptChoicePageId,
    .caption = "Corvane: step 1. Choosing files to decrypt",
    .choose = 1045,
    .nextStep = 1030,
    .about = 1028,
    .nextState = DecryptRunState,
};

void EncryptChoiceHandler(PageHandle page, PageEvent event, int id);
void DecryptChoiceHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
