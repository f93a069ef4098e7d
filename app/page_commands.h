// What every page of the wizard does alike: its window menu, leaving it, the About box.
#pragma once

#include "platform/dialogs/dialog_services.h"

#include <cstdint>

namespace corvane {

// Takes Restore, Size and Maximize off the page's own window menu, leaving Move,
// Minimize and Close.
void TrimWindowMenu(PageHandle page);

// Ends the page; the page loop then shows the page of `nextState`.
void LeavePage(PageHandle page, std::int32_t nextState);

// Shows the About box owned by the page and returns once it is closed.
void ShowAboutBox(PageHandle page);

} // namespace corvane
