// A page's frame from its window style and what is left of its window menu.
#pragma once

#include <QFlags>
#include <Qt>

#include <string>
#include <vector>

namespace corvane::qt {

struct Frame {
    Qt::WindowFlags flags;
    bool sizable; // otherwise the page keeps its size
};

// The frame's buttons and hints: Close, Minimize and Maximize each only while the menu
// still offers them and the style has a window menu (and a minimise box, or a sizing
// frame that the menu's Size allows). `owned` pages are dialogs over their owner.
Frame FrameFor(unsigned style, const std::vector<std::string>& menu, bool owned);

} // namespace corvane::qt
