#include "ui/dialog_template.h"

namespace corvane {

const DialogTemplate* FindDialogTemplate(const ModuleInstance& module, int templateId) {
    for (const auto& dialog : module.dialogs) {
        if (dialog.id == templateId) {
            return &dialog;
        }
    }
    return nullptr;
}

const BitmapResource* FindBitmap(const ModuleInstance& module, int bitmapId) {
    for (const auto& bitmap : module.bitmaps) {
        if (bitmap.id == bitmapId) {
            return &bitmap;
        }
    }
    return nullptr;
}

bool IsButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::AutoRadioButton;
}

bool TakesFocus(ControlKind kind) {
    return IsButton(kind) || kind == ControlKind::Edit;
}

int FirstTabStop(const DialogTemplate& dialog, int from, const ControlEnabled& enabled) {
    const int count = static_cast<int>(dialog.controls.size());
    for (int step = 0; step < count; ++step) {
        const int at = (from + step) % count;
        const ControlTemplate& control = dialog.controls[static_cast<std::size_t>(at)];
        if ((control.flags & ControlFlag::TabStop) != 0 && TakesFocus(control.kind) &&
            enabled(at)) {
            return at;
        }
    }
    return -1;
}

int ControlIndex(const DialogTemplate& dialog, int id) {
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        if (dialog.controls[index].id == id) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

int NextInGroup(const DialogTemplate& dialog, int index) {
    const int count = static_cast<int>(dialog.controls.size());
    const auto startsGroup = [&](int at) {
        return (dialog.controls[static_cast<std::size_t>(at)].flags & ControlFlag::GroupStart) != 0;
    };
    const int next = index + 1;
    if (next < count && !startsGroup(next)) {
        return next;
    }
    // Past the group's last control: back to its first.
    int first = index;
    while (first > 0 && !startsGroup(first)) {
        --first;
    }
    return first;
}

} // namespace corvane
