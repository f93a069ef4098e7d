// The key production page (page 102): makes a new key and shows its text.
#pragma once

#include "ui/dialog_services.h"

namespace corvane {

constexpr int KeyPageFirstScreen = 1007;
constexpr int KeyPageAbout = 1006;
constexpr int KeyPageProduce = 1009;
constexpr int KeyPageText = 1044;

void KeyProductionHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
