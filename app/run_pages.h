// The run pages (106 to encrypt, 110 to decrypt): the user types the key and the chosen
// files are rewritten, with one line per file in the run log.
#pragma once

#include "app/page_templates.h"
#include "transform/batch_run.h"
#include "ui/dialog_services.h"

namespace corvane {

// What tells the two twin pages apart.
struct RunPageTraits {
    int templateId;
    const char* caption;
    int keyEdit;
    int runButton;
    const char* runText;
    int firstScreen;
    int about;
    const char* logName;
    const char* replaceQuestion;
    const char* creationFailure;
    RunDirection direction;
};

constexpr RunPageTraits EncryptRunTraits{
    .templateId = EncryptRunPageId,
    .caption = "Corvane: step 2. Encrypting files",
    .keyEdit = 1048,
    .runButton = 1020,
    .runText = "Encrypt",
    .firstScreen = 1021,
    .about = 1019,
    .logName = "EncrLog.log",
    .replaceQuestion = "EncrLog.log already exists. Do you want to replace it?",
    .creationFailure = "Could not create EncrLog.log!",
    .direction = RunDirection::Encrypt,
};
constexpr RunPageTraits DecryptRunTraits{
    .templateId = DecryptRunPageId,
    .caption = "Corvane: step 2. Decrypting files",
    .keyEdit = 1049,
    .runButton = 1050,
    .runText = "Decrypt",
    .firstScreen = 1051,
    .about = 1031,
    .logName = "DecrLog.log",
    .replaceQuestion = "DecrLog.log already exists. Do you want to replace it?",
    .creationFailure = "Could not create DecrLog.log!",
    .direction = RunDirection::Decrypt,
};

void EncryptRunHandler(PageHandle page, PageEvent event, int id);
void DecryptRunHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
