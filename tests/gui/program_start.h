// The wizard as the program starts it, for the walks that play a user through it.
#pragma once

#include "app/page_loop.h"
#include "app/page_templates.h"
#include "app/wizard_slots.h"

namespace corvane {

// Runs the page loop from the main menu, as at the program's start; gives its exit code.
inline int RunProgramFromMainMenu() {
    WizardState = MainMenuState;
    return PageLoop(ProgramModule());
}

} // namespace corvane
