// The wizard's program-wide slots: which page comes next, the key, and the folders the
// pages pass on to the run.
#pragma once

#include "files/file_services.h"
#include "key/cipher_key.h"
#include "ui/dialog_template.h"

#include <cstdint>

namespace corvane {

// The codes of the wizard's pages; 0 ends the program.
constexpr std::int32_t NoPageState = 0;
constexpr std::int32_t MainMenuState = 10;
constexpr std::int32_t KeyProductionState = 11;
constexpr std::int32_t EncryptChoiceState = 21;
constexpr std::int32_t EncryptRunState = 22;
constexpr std::int32_t DecryptChoiceState = 31;
constexpr std::int32_t DecryptRunState = 32;

// The code of the page the page loop shows next.
extern std::int32_t WizardState;

// The current directory when the main menu last opened; the run log goes there.
extern char StartDirectory[DirectorySlotSize];

// The folder of the chosen files, as the open-file dialog left it current.
extern char SelectionDirectory[DirectorySlotSize];

// Holds a key only while a task needs it: between producing and formatting it, or
// between parsing it and the end of the run, which is handed its value.
extern CipherKey KeySlot;

// The radio button the main menu's Next Step looks at while it walks the group.
extern std::int32_t CheckedChoice;

// The program's templates and bitmaps, kept by the page loop for the pages that open
// the About box.
extern const ModuleInstance* ModuleSlot;

// Puts the slots above as the program starts them, for a wizard run afresh.
void ResetWizardSlots();

} // namespace corvane
