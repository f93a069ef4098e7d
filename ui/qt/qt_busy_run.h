// A page busy with work on a thread of its own.
#pragma once

#include "ui/dialog_backend.h"

#include <functional>

namespace corvane::qt {

// Runs `work` on a thread of its own while the page's thread keeps an event loop that
// paints and answers the window system, calling `meanwhile` at its ticks. The page's
// input, and every command of its controls however it comes, waits until the work has
// ended. Work that throws rethrows here.
void RunPageWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile);

} // namespace corvane::qt
