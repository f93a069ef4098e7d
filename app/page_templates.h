// The program's pages and pictures as data.
#pragma once

#include "ui/dialog_template.h"

namespace corvane {

// Template ids of the pages and the About box, and the About picture's bitmap id.
constexpr int MainMenuPageId = 101;
constexpr int KeyProductionPageId = 102;
constexpr int EncryptChoicePageId = 105;
constexpr int EncryptRunPageId = 106;
constexpr int DecryptChoicePageId = 109;
constexpr int DecryptRunPageId = 110;
constexpr int AboutBoxId = 119;
constexpr int AboutBitmapId = 122;

// All seven templates and the About picture.
const ModuleInstance& ProgramModule();

} // namespace corvane
