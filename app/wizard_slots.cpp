#include "app/wizard_slots.h"

namespace corvane {

std::int32_t WizardState = MainMenuState;
char StartDirectory[DirectorySlotSize] = {};
char SelectionDirectory[DirectorySlotSize] = {};
std::int32_t CheckedChoice = 1003;
const ModuleInstance* ModuleSlot = nullptr;

} // namespace corvane
