// The main menu (page 101): the user picks one of the three tasks.
#pragma once

#include "ui/dialog_services.h"

namespace corvane {

constexpr int MainMenuNextStep = 1001;
constexpr int MainMenuAbout = 1000;
constexpr int ProduceKeyChoice = 1003;
constexpr int EncryptFilesChoice = 1004;
constexpr int DecryptFilesChoice = 1005;

void MainMenuHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
