// What the keyboard does on a page, the same on every backend.
#pragma once

#include "ui/dialog_template.h"

namespace corvane {

// Command ids the services send of their own accord.
constexpr int CommandOk = 1;     // Enter with no enabled default push button
constexpr int CommandCancel = 2; // Escape, and Close on the window

// The command Enter gives: the first enabled default push button's, else CommandOk, which
// the pages take no action on. Never the focused button's: Cancel has the focus on some
// pages, and Enter must not end the program (Space presses the focused button).
int EnterCommand(const DialogTemplate& dialog, const ControlEnabled& enabled);

// Where an arrow key on the button at `index` moves: the next (`forward`) or previous
// control of its group that `reachable` accepts, wrapping within the group; -1 when no
// other is.
int ArrowTarget(const DialogTemplate& dialog, int index, bool forward,
                const ControlEnabled& reachable);

} // namespace corvane
