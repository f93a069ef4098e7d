#include "ui/qt/qt_frame_flags.h"

#include "ui/dialog_template.h"

#include <algorithm>

namespace corvane::qt {

Frame FrameFor(unsigned style, const std::vector<std::string>& menu, bool owned) {
    const auto offers = [&menu](const char* item) {
        return std::find(menu.begin(), menu.end(), item) != menu.end();
    };
    const bool sizable = (style & WindowStyle::ModalFrame) == 0 && offers("Size");
    Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint;
    if ((style & WindowStyle::CaptionBar) != 0) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & WindowStyle::WindowMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint;
        if (offers("Close")) {
            flags |= Qt::WindowCloseButtonHint;
        }
        if ((style & WindowStyle::MinimizeBox) != 0 && offers("Minimize")) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (sizable && offers("Maximize")) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    return {flags, sizable};
}

} // namespace corvane::qt
