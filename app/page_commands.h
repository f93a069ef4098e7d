// What every page of the wizard does alike: its window menu, leaving it, the About box.
#pragma once

#include "ui/dialog_services.h"

#include <cstdint>

namespace corvane {

// Takes Restore, Size and Maximize off the page's own window menu, leaving Move,
// Minimize and Close.
void TrimWindowMenu(PageHandle page);

// Ends the page; the page loop then shows the page of `nextState`.
void LeavePage(PageHandle page, std::int32_t nextState);

// The commands every page has: Cancel (also Escape and Close) ends the program, letting
// go of the chosen folder; `aboutId` shows the About box owned by the page and returns
// once it is closed. Any other id does nothing.
void HandlePageCommand(PageHandle page, int id, int aboutId);

} // namespace corvane
