/*
 * Activates the owner's window, leaving a null or invisible owner alone.
 */
#include "ui/qt/qt_activation.h"

namespace corvane::qt {

void ReturnTo(QWidget* owner) {
    if (owner != nullptr && owner->isVisible()) {
        owner->activateWindow();
    }
}

} // namespace corvane::qt
