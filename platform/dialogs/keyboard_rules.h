// What the keyboard does on a page, the same on every backend.
#pragma once

#include "platform/dialogs/dialog_template.h"

namespace corvane {

// Command ids the services send of their own accord.
constexpr int CommandOk = 1;     // Enter with no enabled default push button
constexpr int CommandCancel = 2; // Escape, and Close on the window

// The command Enter gives: the focused push button's (`focused` is an index of the
// template, or -1), else the enabled default push button's, else CommandOk. A disabled
// button is never pressed.
int EnterCommand(const DialogTemplate& dialog, int focused, const ControlEnabled& enabled);

} // namespace corvane
