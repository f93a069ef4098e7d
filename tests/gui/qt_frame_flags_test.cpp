// The page's frame from its style and window menu, worked out without a window.
#include "ui/dialog_services.h"
#include "ui/qt/qt_frame_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::qt {
namespace {

using namespace WindowStyle;

// Runs a table of cases through FrameFor: each row gives a style, the entries of the window menu
// and whether the window has an owner, and the loop compares the Qt flags and the sizability that
// come back. The rows show that a button needs both the style and a matching menu entry, and that
// a modal frame rules out sizing whatever the menu offers.
constexpr unsigned PageStyle = CaptionBar | WindowMenu | MinimizeBox | ModalFrame;

TEST(FrameFlags, TheMenuAndTheStyleDecideTheButtonsAndTheSizing) {
    const std::vector<std::string> trimmed = {"Move", "Minimize", "", "Close"};
    // This menu still offers Size and Maximize, yet under the modal frame of PageStyle its row
    // expects neither a maximize button nor sizing.
    const std::vector<std::string> noClose = {"Restore", "Move", "Size", "Minimize", "Maximize"};
    struct Case {
        const char* what;
        unsigned style;
        std::vector<std::string> menu;
        bool owned;
        // The expected results, filled by position, so their order matters. The sizing frame
        // without Size ends in three true and three false: it loses the maximize button too,
        // although its menu lists Maximize.
        bool title, menuHint, close, minimize, maximize, sizable;
    };
    const std::vector<Case> cases = {
        {"a page, standard menu", PageStyle, StandardWindowMenu(), false, true, true, true, true,
         false, false},
        {"a page, trimmed as the pages trim it", PageStyle, trimmed, false, true, true, true, true,
         false, false},
        {"no Close left", PageStyle, noClose, false, true, true, false, true, false, false},
        {"no minimise box in the style", CaptionBar | WindowMenu | ModalFrame, StandardWindowMenu(),
         true, true, true, true, false, false, false},
        {"a sizing frame with Size and Maximize", CaptionBar | WindowMenu, StandardWindowMenu(),
         false, true, true, true, false, true, true},
        {"a sizing frame without Size", CaptionBar | WindowMenu,
         std::vector<std::string>{"Restore", "Move", "Minimize", "Maximize", "", "Close"}, false,
         true, true, true, false, false, false},
        {"no window menu: no buttons whatever the menu holds", CaptionBar | MinimizeBox,
         StandardWindowMenu(), false, true, false, false, false, false, true},
        {"no caption bar", WindowMenu | ModalFrame, StandardWindowMenu(), false, false, true, true,
         false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Frame frame = FrameFor(test.style, test.menu, test.owned);
        EXPECT_EQ(frame.flags.testFlag(Qt::WindowTitleHint), test.title);
        EXPECT_EQ(frame.flags.testFlag(Qt::WindowSystemMenuHint), test.menuHint);
        EXPECT_EQ(frame.flags.testFlag(Qt::WindowCloseButtonHint), test.close);
        EXPECT_EQ(frame.flags.testFlag(Qt::WindowMinimizeButtonHint), test.minimize);
        EXPECT_EQ(frame.flags.testFlag(Qt::WindowMaximizeButtonHint), test.maximize);
        EXPECT_EQ(frame.sizable, test.sizable);
        // Only the listed buttons: the frame draws none of the platform's own choosing.
        EXPECT_TRUE(frame.flags.testFlag(Qt::CustomizeWindowHint));
        // The type is compared whole, under the mask: Qt::Dialog contains the bit of Qt::Window,
        // so a test for that bit would pass for both.
        EXPECT_EQ(frame.flags & Qt::WindowType_Mask, test.owned ? Qt::Dialog : Qt::Window);
    }
}

} // namespace
} // namespace corvane::qt
