#include "ui/qt/qt_page_keys.h"

#include "ui/keyboard_rules.h"

#include <QRadioButton>

#include <cstddef>

namespace corvane::qt {

std::optional<int> KeyCommand(const QKeyEvent& key, const DialogTemplate& dialog,
                              const ControlEnabled& enabled) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return EnterCommand(dialog, enabled);
    case Qt::Key_Escape:
        return CommandCancel;
    default:
        return std::nullopt;
    }
}

bool MoveByArrowKey(const QKeyEvent& key, const std::vector<QWidget*>& controls,
                    const DialogTemplate& dialog, int from) {
    const int pressed = key.key();
    const bool forward = pressed == Qt::Key_Down || pressed == Qt::Key_Right;
    if (!forward && pressed != Qt::Key_Up && pressed != Qt::Key_Left) {
        return false;
    }
    const int to = ArrowTarget(dialog, from, forward, [&controls](int index) {
        const QWidget* widget = controls[static_cast<std::size_t>(index)];
        return widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
    });
    if (to >= 0) {
        QWidget* widget = controls[static_cast<std::size_t>(to)];
        widget->setFocus(Qt::TabFocusReason);
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            radio->click();
        }
    }
    return true;
}

} // namespace corvane::qt
