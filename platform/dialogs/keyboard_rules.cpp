#include "platform/dialogs/keyboard_rules.h"

#include <cstddef>

namespace corvane {

int EnterCommand(const DialogTemplate& dialog, int focused, const ControlEnabled& enabled) {
    const auto isPushButton = [&](int index) {
        return dialog.controls[static_cast<std::size_t>(index)].kind == ControlKind::PushButton;
    };
    if (focused >= 0 && isPushButton(focused) && enabled(focused)) {
        return dialog.controls[static_cast<std::size_t>(focused)].id;
    }
    for (int index = 0; index < static_cast<int>(dialog.controls.size()); ++index) {
        const ControlTemplate& control = dialog.controls[static_cast<std::size_t>(index)];
        if (isPushButton(index) && (control.flags & ControlFlag::DefaultButton) != 0 &&
            enabled(index)) {
            return control.id;
        }
    }
    return CommandOk;
}

} // namespace corvane
