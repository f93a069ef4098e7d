#include "app/page_loop.h"

#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "ui/dialog_services.h"

namespace corvane {

namespace {

struct PageEntry {
    std::int32_t state;
    int templateId;
    void (*handler)(PageHandle page, PageEvent event, int id); // a plain function, for the table
};

constexpr PageEntry PageTable[] = {
    {MainMenuState, MainMenuPageId, MainMenuHandler},
    {KeyProductionState, KeyProductionPageId, KeyProductionHandler},
    {EncryptChoiceState, EncryptChoicePageId, EncryptChoiceHandler},
    {EncryptRunState, EncryptRunPageId, EncryptRunHandler},
    {DecryptChoiceState, DecryptChoicePageId, DecryptChoiceHandler},
    {DecryptRunState, DecryptRunPageId, DecryptRunHandler},
};

const PageEntry* FindPage(std::int32_t state) {
    for (const auto& entry : PageTable) {
        if (entry.state == state) {
            return &entry;
        }
    }
    return nullptr;
}

int ShowPages(const ModuleInstance& module) {
    // Each pass reads the state afresh: a page that ends without changing it comes back.
    while (WizardState != NoPageState) {
        const PageEntry* entry = FindPage(WizardState);
        if (entry == nullptr) {
            return 1;
        }
        // A page that cannot be made would come back unmade for ever.
        if (!ShowDialog(module, entry->templateId, nullptr, entry->handler)) {
            return 1;
        }
    }
    return 0;
}

} // namespace

int PageLoop(const ModuleInstance& module) {
    ModuleSlot = &module;
    const int exitCode = ShowPages(module);
    // The chosen folder is held only as long as the wizard runs.
    DropSelectionFolder();
    return exitCode;
}

} // namespace corvane
