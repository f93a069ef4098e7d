// The run pages (106 to encrypt, 110 to decrypt): the user types the key and the chosen
// files are rewritten, with one line per file in the run log.
#pragma once

#include "app/page_templates.h"
#include "platform/dialogs/dialog_services.h"
#include "transform/batch_run.h"

namespace corvane {

// What tells the two twin pages apart.
struct RunPage {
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

constexpr RunPage EncryptRunPage{EncryptRunPageId,
                                 "Corvane: step 2. Encrypting files",
                                 1048,
                                 1020,
                                 "Encrypt",
                                 1021,
                                 1019,
                                 "EncrLog.log",
                                 "EncrLog.log already exists. Do you want to replace it?",
                                 "Could not create EncrLog.log!",
                                 RunDirection::Encrypt};
constexpr RunPage DecryptRunPage{DecryptRunPageId,
                                 "Corvane: step 2. Decrypting files",
                                 1049,
                                 1050,
                                 "Decrypt",
                                 1051,
                                 1031,
                                 "DecrLog.log",
                                 "DecrLog.log already exists. Do you want to replace it?",
                                 "Could not create DecrLog.log!",
                                 RunDirection::Decrypt};

void EncryptRunHandler(PageHandle page, PageEvent event, int id);
void DecryptRunHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
