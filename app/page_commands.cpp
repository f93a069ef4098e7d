#include "app/page_commands.h"

#include "app/about_box.h"
#include "app/page_templates.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"

namespace corvane {

void TrimWindowMenu(PageHandle page) {
    // Each deletion counts positions on the menu the previous one left.
    for (int position = 0; position < 3; ++position) {
        // Positions 0, 1 and 2 thus remove the original items 0, 2 and 4.
        DeleteWindowMenuItem(page, position);
    }
}

void LeavePage(PageHandle page, std::int32_t nextState) {
    EndDialog(page, 0);
    WizardState = nextState;
}

void HandlePageCommand(PageHandle page, int id, int aboutId) {
    if (id == CommandCancel) {
        DropSelectionFolder();
        LeavePage(page, NoPageState);
    } else if (id == aboutId) {
        ShowDialog(*ModuleSlot, AboutBoxId, page, AboutBoxHandler);
    }
}

} // namespace corvane
