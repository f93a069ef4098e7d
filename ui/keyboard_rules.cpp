#include "ui/keyboard_rules.h"

#include <cstddef>

namespace corvane {

int EnterCommand(const DialogTemplate& dialog, const ControlEnabled& enabled) {
    for (int index = 0; index < static_cast<int>(dialog.controls.size()); ++index) {
        const ControlTemplate& control = dialog.controls[static_cast<std::size_t>(index)];
        if (control.kind == ControlKind::PushButton &&
            (control.flags & ControlFlag::DefaultButton) != 0 && enabled(index)) {
            return control.id;
        }
    }
    return CommandOk;
}

int ArrowTarget(const DialogTemplate& dialog, int index, bool forward,
                const ControlEnabled& reachable) {
    const auto previous = [&dialog](int from) {
        int before = from;
        for (int at = NextInGroup(dialog, from); at != from; at = NextInGroup(dialog, at)) {
            before = at;
        }
        return before;
    };
    int at = index;
    for (std::size_t step = 0; step < dialog.controls.size(); ++step) {
        at = forward ? NextInGroup(dialog, at) : previous(at);
        if (at == index) {
            return -1;
        }
        if (reachable(at)) {
            return at;
        }
    }
    return -1;
}

} // namespace corvane
