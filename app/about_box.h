// The About box: the picture, the version and the notices, and one OK button.
#pragma once

#include "ui/dialog_services.h"

namespace corvane {

void AboutBoxHandler(PageHandle page, PageEvent event, int id);

} // namespace corvane
