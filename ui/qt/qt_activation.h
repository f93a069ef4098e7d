// The keyboard back to a page once a window it owns has closed.
#pragma once

#include <QWidget>

namespace corvane::qt {

// Gives `owner` the activation back, with its focus where it was; not every platform
// hands it back by itself when an owned window closes. Nothing for a hidden owner.
void ReturnTo(QWidget* owner);

} // namespace corvane::qt
