// Qt's own file dialog with the promises of an open-file request.
#pragma once

#include "ui/dialog_services.h"

#include <QWidget>

namespace corvane::qt {

// Lets the user choose, over `parent`, and fills the request's buffer with the choice.
bool ChooseFiles(QWidget* parent, OpenFileRequest& request);

} // namespace corvane::qt
