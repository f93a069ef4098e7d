/*
 * Scans the controls in template order, so the first enabled push button flagged default gives the
 * command, and CommandOk when none does.
 */
#include "platform/dialogs/keyboard_rules.h"

#include <cstddef>

namespace corvane {

int EnterCommand(const DialogTemplate& dialog, const ControlEnabled& enabled) {
    for (int index = 0; index < static_cast<int>(dialog.controls.size()); ++index) {
        const ControlTemplate& control = dialog.controls[static_cast<std::size_t>(index)];
        // `enabled` takes the template index, not the control id.
        if (control.kind == ControlKind::PushButton &&
            (control.flags & ControlFlag::DefaultButton) != 0 && enabled(index)) {
            return control.id;
        }
    }
    return CommandOk;
}

} // namespace corvane
