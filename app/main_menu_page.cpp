#include "app/main_menu_page.h"

#include "app/page_commands.h"
#include "app/wizard_slots.h"
#include "files/file_services.h"

namespace corvane {

namespace {

void OpenMainMenu(PageHandle page) {
    TrimWindowMenu(page);
    CheckRadioButton(page, ProduceKeyChoice, DecryptFilesChoice, ProduceKeyChoice);
    CheckedChoice = ProduceKeyChoice;
    // From here on every way out but Next Step ends the program.
    WizardState = NoPageState;
    GetCurrentDirectory(StartDirectory);
}

void NextStep(PageHandle page) {
    // Walk the radio group from the last choice on; the group always holds one checked
    // button, since the page checks one on opening and the buttons check themselves.
    while (!IsButtonChecked(page, CheckedChoice)) {
        CheckedChoice = NextGroupItemId(page, CheckedChoice);
    }
    if (CheckedChoice == ProduceKeyChoice) {
        LeavePage(page, KeyProductionState);
    } else if (CheckedChoice == EncryptFilesChoice) {
        LeavePage(page, EncryptChoiceState);
    } else if (CheckedChoice == DecryptFilesChoice) {
        LeavePage(page, DecryptChoiceState);
    }
}

} // namespace

void MainMenuHandler(PageHandle page, PageEvent event, int id) {
    if (event == PageEvent::Open) {
        OpenMainMenu(page);
        return;
    }
    switch (id) {
    case MainMenuNextStep:
        NextStep(page);
        break;
    default:
        HandlePageCommand(page, id, MainMenuAbout);
        break;
    }
}

} // namespace corvane
