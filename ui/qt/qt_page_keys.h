// The keyboard on a page: the commands its keys give, and the arrow keys in a group.
#pragma once

#include "ui/dialog_template.h"

#include <QKeyEvent>
#include <QWidget>

#include <optional>
#include <vector>

namespace corvane::qt {

// Enter gives the enabled default button's command (or OK), whichever control has the
// focus, and Escape Cancel; other keys give none.
std::optional<int> KeyCommand(const QKeyEvent& key, const DialogTemplate& dialog,
                              const ControlEnabled& enabled);

// An arrow key on the button at `from` moves the focus through its control group, and a
// radio button reached this way is chosen: the keyboard's way to the radio buttons, which
// have no tab stop. Returns whether the key was an arrow key.
bool MoveByArrowKey(const QKeyEvent& key, const std::vector<QWidget*>& controls,
                    const DialogTemplate& dialog, int from);

} // namespace corvane::qt
