// The wizard's page loop: shows the page the wizard state names until it becomes 0.
#pragma once

#include "ui/dialog_template.h"

namespace corvane {

// Runs the wizard from `module`'s pages. Returns the process exit code: 0 once the
// wizard state becomes 0, 1 for a state no page answers to or a page that cannot be
// made.
int PageLoop(const ModuleInstance& module);

} // namespace corvane
