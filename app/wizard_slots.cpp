#include "app/wizard_slots.h"

#include "app/main_menu_page.h"

#include <cstring>

namespace corvane {

std::int32_t WizardState = MainMenuState;
char StartDirectory[DirectorySlotSize] = {};
char SelectionDirectory[DirectorySlotSize] = {};
CipherKey KeySlot = 0;
std::int32_t CheckedChoice = ProduceKeyChoice;
const ModuleInstance* ModuleSlot = nullptr;

void ResetWizardSlots() {
    WizardState = MainMenuState;
    std::memset(StartDirectory, 0, sizeof StartDirectory);
    std::memset(SelectionDirectory, 0, sizeof SelectionDirectory);
    CheckedChoice = ProduceKeyChoice;
    ModuleSlot = nullptr;
}

} // namespace corvane
