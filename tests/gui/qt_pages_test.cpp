// The Qt backend's pages, on small templates of the tests' own: events and commands,
// keys, focus, radio groups, control state, the window menu, geometry and pictures.
#include "tests/gui/modal_driver.h"
#include "tests/gui/page_checks.h"
#include "ui/dialog_services.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using enum ControlKind;

// TestPageId, OwnedBoxId and SizablePageId are looked up in TestModule, WideLabelPageId and
// SmallPageId in WideModule. A page has to be shown with the module that holds its template.
constexpr int TestPageId = 500;
constexpr int OwnedBoxId = 501;
constexpr int WideLabelPageId = 502;
constexpr int SizablePageId = 503;
constexpr int SmallPageId = 504;
constexpr int PictureBitmapId = 7;

// Centring is left out here, so a template that wants it adds CentredOnScreen itself, as the test
// page does.
constexpr unsigned PageLook = WindowStyle::CaptionBar | WindowStyle::WindowMenu |
                              WindowStyle::MinimizeBox | WindowStyle::ModalFrame;

// Row order matters. GroupStart on 13, 16 and 18 bounds the radio groups 13 to 15 and 16 to 17,
// and the focus test expects 11 and then 12 as the first tab stops. The two pictures have no id
// and are found as "item-11" and "item-12", their positions here counted from zero, so a row
// inserted above them breaks those lookups.
constexpr ControlTemplate TestControls[] = {
    {11, PushButton, "Go", 6, 78, 50, 14,
     ControlFlag::GroupStart | ControlFlag::TabStop | ControlFlag::DefaultButton},
    {12, PushButton, "Other", 62, 78, 50, 14, ControlFlag::TabStop},
    {20, PushButton, "Third", 118, 78, 50, 14, ControlFlag::TabStop},
    {13, AutoRadioButton, "One", 10, 10, 40, 10, ControlFlag::GroupStart},
    {14, AutoRadioButton, "Two", 10, 22, 40, 10, 0},
    {15, AutoRadioButton, "Three", 10, 34, 40, 10, 0},
    {16, AutoRadioButton, "Alpha", 60, 10, 40, 10, ControlFlag::GroupStart},
    {17, AutoRadioButton, "Beta", 60, 22, 40, 10, 0},
    {18, Edit, "", 110, 10, 42, 12,
     ControlFlag::GroupStart | ControlFlag::Border | ControlFlag::ScrollSideways |
         ControlFlag::TabStop},
    {19, Edit, "shown", 110, 30, 42, 12, ControlFlag::Border | ControlFlag::Disabled},
    {NoControlId, StaticText, "Label", 110, 50, 40, 8, 0},
    {NoControlId, Picture, "", 160, 10, 0, 0, 0, PictureBitmapId},
    {NoControlId, Picture, "", 160, 30, 30, 30, 0, PictureBitmapId},
};

// Shared by the owned box and the sizable page. It has no control 12, so tests that show either
// one must end it through CommandOk or by calling EndDialog.
constexpr ControlTemplate OwnedBoxControls[] = {
    {NoControlId, StaticText, "Owned", 10, 10, 40, 8, 0},
    {CommandOk, PushButton, "OK", 60, 40, 50, 14,
     ControlFlag::DefaultButton | ControlFlag::TabStop},
};

// The label has 43 characters in a box 20 units wide, which is room for about 5 average characters
// at 4 units each. The button is there so that EndOn(12) can close the page.
constexpr ControlTemplate WideLabelControls[] = {
    {NoControlId, StaticText, "A label far wider than the box it was given", 10, 10, 20, 8, 0},
    {12, PushButton, "Other", 62, 78, 50, 14, ControlFlag::TabStop},
};

// Nothing here needs extra room, so any growth of this page must come from the other page of its
// module.
constexpr ControlTemplate SmallControls[] = {
    {12, PushButton, "Other", 62, 78, 50, 14, ControlFlag::TabStop},
};

// The geometry test takes the test page as TestDialogs[0], so it must stay first. The sizable page
// has neither ModalFrame nor MinimizeBox, which gives the frame test its resizable window.
constexpr DialogTemplate TestDialogs[] = {
    {TestPageId, "Test page", 200, 100, "MS Sans Serif", 8, PageLook | WindowStyle::CentredOnScreen,
     TestControls},
    {OwnedBoxId, "Owned box", 120, 60, "MS Sans Serif", 8,
     WindowStyle::CaptionBar | WindowStyle::WindowMenu | WindowStyle::ModalFrame, OwnedBoxControls},
    {SizablePageId, "Sizable", 200, 100, "MS Sans Serif", 8,
     WindowStyle::CaptionBar | WindowStyle::WindowMenu, OwnedBoxControls},
};

// A program of its own, whose one wide text makes all of its pages grow.
constexpr DialogTemplate WideDialogs[] = {
    {WideLabelPageId, "Wide label", 200, 100, "MS Sans Serif", 8, PageLook, WideLabelControls},
    {SmallPageId, "Small", 200, 100, "MS Sans Serif", 8, PageLook, SmallControls},
};

// A 5 x 3 picture, 8 bits a pixel with a palette: the top-left pixel red, the rest black.
std::vector<unsigned char> PictureBmp() {
    constexpr int width = 5;
    constexpr int height = 3;
    // BMP rows are padded to a multiple of four bytes: (5 + 3) / 4 * 4 = 8, so each row holds 5
    // pixels and 3 unused bytes.
    constexpr int stride = (width + 3) / 4 * 4;
    // File header, info header and a palette of 256 four-byte entries: 14 + 40 + 1024 = 1078. With
    // three rows of 8 bytes the whole file is 1102 bytes.
    constexpr int pixelsAt = 14 + 40 + 256 * 4;
    std::vector<unsigned char> bmp(pixelsAt + stride * height, 0);
    // Writes the low byte first, as BMP requires, whatever the byte order of the host. There is no
    // bounds check, so `at + bytes` must stay within the buffer sized above.
    const auto put = [&bmp](std::size_t at, std::uint32_t value, int bytes) {
        for (int byte = 0; byte < bytes; ++byte) {
            bmp[at + static_cast<std::size_t>(byte)] =
                static_cast<unsigned char>(value >> (8 * byte));
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()), 4);
    // Header fields that are not written keep the zero from the vector's construction; for the
    // compression field that means plain uncompressed pixels.
    put(10, pixelsAt, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(46, 256, 4);
    // Stored low byte first, the value becomes 00 00 ff 00. Entry 0 stays all zero, which is
    // black, so every pixel left untouched is black.
    put(54 + 4 * 1, 0x00ff0000, 4);            // palette entry 1: blue 0, green 0, red 255
    // The top row is the last one stored: 1078 + 8 * 2 = 1094 is the byte of the top-left pixel. A
    // reader that forgot to flip the rows would show the red pixel at (0, 2).
    bmp[pixelsAt + stride * (height - 1)] = 1; // rows run bottom-up
    return bmp;
}

const ModuleInstance& TestModule() {
    // The three statics are built in this order because each one is an ingredient of the next.
    // They live until the program ends, so the returned reference stays valid for every test.
    static const std::vector<unsigned char> bmp = PictureBmp();
    static const BitmapResource bitmaps[] = {{PictureBitmapId, 5, 3, bmp}};
    static const ModuleInstance module{TestDialogs, bitmaps};
    return module;
}

const ModuleInstance& WideModule() {
    static const ModuleInstance module{WideDialogs, {}};
    return module;
}

// What the page's handler saw, and what it does besides recording.
struct Seen {
    PageEvent event;
    int id;
    // Lets whole event logs be compared with a single EXPECT_EQ, order and length included.
    bool operator==(const Seen&) const = default;
};

// Ends the page on one command and only on that one.
auto EndOn(int endingId, std::function<void(PageHandle)> atOpen = nullptr) {
    // Both captures are copies, so the handler may outlive the call to EndOn. Whatever `atOpen`
    // itself captures by reference must still live while the page is shown. An empty `atOpen` is
    // skipped.
    return [endingId, atOpen](PageHandle page, PageEvent event, int id) {
        if (event == PageEvent::Open && atOpen) {
            atOpen(page);
        }
        if (event == PageEvent::Command && id == endingId) {
            EndDialog(page, 0);
        }
    };
}

std::vector<Seen> Commands(std::initializer_list<int> ids) {
    // Every expected log starts with exactly one Open event with id 0: Commands({12, 11}) is Open
    // 0, Command 12, Command 11. It therefore fits a test that shows a single page; one that nests
    // a second page has to spell out its own list.
    std::vector<Seen> seen{{PageEvent::Open, 0}};
    for (const int id : ids) {
        seen.push_back({PageEvent::Command, id});
    }
    return seen;
}

// Keeps the log and the current behaviour that every handler from Recorder() shares. A test sets
// `behaviour`, calls Show with the steps to play, then compares `events`. GoogleTest builds a new
// fixture for each test, so only tests that show several pages need StartOver.
class QtPages : public ::testing::Test {
protected:
    // Forgets the pages shown before, for the next case of a table.
    void StartOver() {
        // Call this before setting `behaviour`, since it clears that as well. Without it the log
        // of one case would run on into the next and the comparison would fail.
        events.clear();
        behaviour = nullptr;
        lastPage = nullptr;
    }

    // Shows `templateId` of the module while the steps play.
    void Show(int templateId, std::vector<ModalStep> steps,
              const ModuleInstance& module = TestModule()) {
        // ShowDialog runs inside the callback and returns only when the page has ended, so its
        // result is carried out through this variable. It starts as false so that a callback that
        // never ran fails the check below.
        bool shown = false;
        EXPECT_EQ(PlayModals(std::move(steps),
                             [&] { shown = ShowDialog(module, templateId, nullptr, Recorder()); }),
                  "");
        EXPECT_TRUE(shown);
        // A modal window left behind would receive the steps of the next page, so a leftover fails
        // here, where it arose.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // A handler that records what it saw, then does what `behaviour` says.
    PageHandler Recorder() {
        // Captures the fixture, not the current `behaviour`, so a behaviour set later still takes
        // effect. Handlers made by separate calls write to the same log, which is how a page and
        // the box it owns end up in one sequence.
        return [this](PageHandle page, PageEvent event, int id) {
            // Recorded before `behaviour` runs, because that may show another page. Command 12
            // then stands ahead of the Open event of the box it brings up.
            events.push_back({event, id});
            if (event == PageEvent::Open) {
                lastPage = page;
            }
            if (behaviour) {
                behaviour(page, event, id);
            }
        };
    }

    std::vector<Seen> events;
    PageHandler behaviour;
    // Steps receive only the QWidget, while the dialog services want a PageHandle; this bridges
    // the two. It is the page opened last, so an owned box replaces its owner here.
    PageHandle lastPage = nullptr;
};

// Controls are named "control-" followed by their id, so a test can compare focus as text. With no
// focus at all the comparison fails with a readable "(none)".
QString FocusedName() {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
}

TEST_F(QtPages, CommandsCarryIdsAndThePageClosesOnlyOnceTheHandlerHasReturned) {
    bool visibleAfterEnd = false;
    behaviour = [&](PageHandle page, PageEvent event, int id) {
        if (event == PageEvent::Command && id == 11) {
            // Fetched before EndDialog, while the page is certainly the active modal window.
            // Visibility is then read with the handler still running, which is the moment the test
            // is about.
            QWidget* window = QApplication::activeModalWidget();
            EndDialog(page, 0);
            visibleAfterEnd = window != nullptr && window->isVisible();
        }
    };
    Show(TestPageId,
         {OnPage(TestPageId, "press Other", [](QWidget* w) { Click(w, 12); }),
          OnPage(TestPageId, "page stays; press Go", [](QWidget* w) { Click(w, 11); })});
    EXPECT_EQ(events, Commands({12, 11}));
    EXPECT_TRUE(visibleAfterEnd);
}

TEST_F(QtPages, EndingInTheOpenEventShowsNoWindow) {
    behaviour = [](PageHandle page, PageEvent event, int) {
        if (event == PageEvent::Open) {
            EndDialog(page, 0);
        }
    };
    // No step: nothing may become modal, and ShowDialog returns by itself.
    Show(TestPageId, {});
    // Only the Open event may be logged; no command is sent for a page that ended while opening.
    EXPECT_EQ(events, Commands({}));
}

TEST_F(QtPages, EnterEscapeAndCloseBecomeCommandsThatTheHandlerDecidesOn) {
    // `focusId` gets the focus and button 11 is disabled on request, both at open. `input` is then
    // played and must arrive as `command`.
    struct Case {
        const char* what;
        int focusId;
        bool defaultDisabled;
        std::function<void(QWidget*)> input;
        int command;
    };
    const std::vector<Case> cases = {
        {"Enter on a focused push button: the default one", 20, false,
         [](QWidget* w) { PressKey(w, Qt::Key_Return); }, 11},
        {"Enter on a focused push button, the default disabled: OK", 20, true,
         [](QWidget* w) { PressKey(w, Qt::Key_Return); }, CommandOk},
        {"Enter in an edit: the default button", 18, false,
         [](QWidget* w) { PressKey(w, Qt::Key_Enter); }, 11},
        {"Enter with the default button disabled: OK", 18, true,
         [](QWidget* w) { PressKey(w, Qt::Key_Return); }, CommandOk},
        {"Escape", 18, false, [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, CommandCancel},
        {"Close on the window", 18, false, [](QWidget* w) { w->close(); }, CommandCancel},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        StartOver();
        // Only command 12 ends the page, and no case produces it by its own input. The second step
        // can therefore run only if Enter, Escape or Close left the page open.
        behaviour = EndOn(12, [&test](PageHandle page) {
            EnableControl(page, 11, !test.defaultDisabled);
            FocusControl(page, test.focusId);
        });
        Show(TestPageId,
             {OnPage(TestPageId, test.what, test.input),
              OnPage(TestPageId, "still open; press Other", [](QWidget* w) { Click(w, 12); })});
        // For the first case the log is Open 0, Command 11, Command 12: Enter on button 20 reports
        // the default button, not the focused one.
        EXPECT_EQ(events, Commands({test.command, 12}));
    }
}

TEST_F(QtPages, FocusStartsOnTheFirstEnabledTabStopUnlessTheHandlerChoseOne) {
    struct Case {
        const char* what;
        std::function<void(PageHandle)> atOpen;
        const char* focused;
    };
    const std::vector<Case> cases = {
        {"first tab stop", nullptr, "control-11"},
        {"first one disabled", [](PageHandle page) { EnableControl(page, 11, false); },
         "control-12"},
        {"chosen by the handler", [](PageHandle page) { FocusControl(page, 18); }, "control-18"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        StartOver();
        behaviour = EndOn(12, test.atOpen);
        QString focused;
        Show(TestPageId, {OnPage(TestPageId, test.what, [&focused](QWidget* w) {
                 // Read before the click, so that the click itself cannot influence which control
                 // is reported.
                 focused = FocusedName();
                 Click(w, 12);
             })});
        EXPECT_EQ(focused.toStdString(), test.focused);
    }
}

TEST_F(QtPages, RadioButtonsCheckThemselvesAndClearTheOthersOfTheirGroupOnly) {
    behaviour = EndOn(12, [](PageHandle page) {
        // The arguments are page, first id, last id and the id to check. The two calls start the
        // groups on 13 and 17.
        CheckRadioButton(page, 13, 15, 13);
        CheckRadioButton(page, 16, 17, 17);
    });
    std::vector<std::array<bool, 5>> states;
    const auto note = [this, &states] {
        // Looked up at each call, since no page exists yet when the lambda is created.
        PageHandle page = lastPage;
        states.push_back({IsButtonChecked(page, 13), IsButtonChecked(page, 14),
                          IsButtonChecked(page, 15), IsButtonChecked(page, 16),
                          IsButtonChecked(page, 17)});
    };
    Show(TestPageId, {OnPage(TestPageId, "click Two", [&](QWidget* w) {
             note();
             Click(w, 14);
             note();
             // Arrow keys walk the group, wrapping, and choose the radio reached.
             Control(w, 14)->setFocus();
             PressKey(w, Qt::Key_Down);
             note();
             PressKey(w, Qt::Key_Down);
             note();
             EXPECT_EQ(FocusedName(), "control-13");
             // Zero lies outside the range 13 to 15, so no button of the group ends up checked.
             CheckRadioButton(lastPage, 13, 15, 0);
             note();
             Click(w, 12);
         })});
    // Columns are buttons 13 to 17. The rows are the start, the click on 14, Down to 15, Down
    // wrapping to 13, and the cleared group. The last column stays true throughout, which shows
    // that the second group is never touched.
    const std::vector<std::array<bool, 5>> expected = {
        {true, false, false, false, true},  {false, true, false, false, true},
        {false, false, true, false, true},  {true, false, false, false, true},
        {false, false, false, false, true},
    };
    EXPECT_EQ(states, expected);
    // Clicks and arrow keys on radio buttons are commands too; setting them is not.
    EXPECT_EQ(events, Commands({14, 15, 13, 12}));
}

TEST_F(QtPages, ControlsAreEnabledReadAndWrittenThroughTheServices) {
    behaviour = EndOn(12, [](PageHandle page) { EnableControl(page, 20, false); });
    Show(TestPageId, {OnPage(TestPageId, "work the controls", [this](QWidget* w) {
             PageHandle page = lastPage;
             EXPECT_FALSE(IsControlEnabled(page, 20));
             Click(w, 20); // a disabled button cannot be pressed
             EXPECT_TRUE(IsControlEnabled(page, 11));

             // A disabled edit shows its text and takes no input.
             auto* shown = qobject_cast<QLineEdit*>(Control(w, 19));
             ASSERT_NE(shown, nullptr);
             EXPECT_FALSE(shown->isEnabled());
             // Qt normally greys disabled text. Equal colours show that the backend overrides
             // this, so the text reads as it does in an enabled edit.
             EXPECT_EQ(shown->palette().color(QPalette::Disabled, QPalette::Text),
                       shown->palette().color(QPalette::Active, QPalette::Text));
             QTest::keyClicks(shown, "typed");
             EXPECT_EQ(shown->text(), "shown");

             // The edit scrolls sideways past its width; reads stop at the capacity.
             const QString longText(40, QLatin1Char('k'));
             TypeInto(w, 18, longText);
             char buffer[34];
             // The capacity counts the terminating null: of 40 characters typed, 33 are copied and
             // the return value is the number copied, without the null.
             EXPECT_EQ(GetControlText(page, 18, buffer, 34), 33);
             EXPECT_EQ(std::string(buffer), longText.left(33).toStdString());

             SetControlText(page, 18, "1234ABCD");
             auto* edit = qobject_cast<QLineEdit*>(Control(w, 18));
             ASSERT_NE(edit, nullptr);
             EXPECT_EQ(edit->text(), "1234ABCD");
             EXPECT_EQ(edit->cursorPosition(), 0); // shown from its start
             EXPECT_EQ(GetControlText(page, 18, buffer, 34), 8);

             EXPECT_EQ(GetControlText(page, 11, buffer, 34), 2);
             EXPECT_STREQ(buffer, "Go");
             SetControlText(page, 11, "Went");
             EXPECT_EQ(qobject_cast<QPushButton*>(Control(w, 11))->text(), "Went");
             Click(w, 12);
         })});
    // The click on disabled button 20, the typing and the SetControlText calls must leave no
    // trace; only the closing click is a command.
    EXPECT_EQ(events, Commands({12}));
}

TEST_F(QtPages, WhatIsLeftOfTheWindowMenuDecidesTheFrame) {
    struct Case {
        const char* what;
        int templateId;
        std::vector<int> deletions; // positions, at open
        // `fixed` means that the minimum and maximum size are equal, so the user cannot resize the
        // window.
        bool minimize, maximize, fixed;
    };
    const std::vector<Case> cases = {
        {"standard menu, modal frame", TestPageId, {}, true, false, true},
        {"trimmed as the pages trim it", TestPageId, {0, 1, 2}, true, false, true},
        {"no minimise box in the style", OwnedBoxId, {}, false, false, true},
        {"sizing frame with Size and Maximize", SizablePageId, {}, false, true, false},
        {"sizing frame without Size", SizablePageId, {2}, false, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        StartOver();
        behaviour = EndOn(CommandOk, [&test](PageHandle page) {
            // Done in the Open event, so the window already appears with the frame that the
            // trimmed menu calls for.
            for (const int position : test.deletions) {
                DeleteWindowMenuItem(page, position);
            }
        });
        Show(test.templateId, {OnPage(test.templateId, test.what, [this, &test](QWidget* w) {
                 // Taken from the window handle, so the checks see the flags the platform window
                 // really has and not just those requested on the widget.
                 const Qt::WindowFlags flags = w->windowHandle()->flags();
                 EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), test.minimize);
                 EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), test.maximize);
                 EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
                 EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
                 EXPECT_EQ(w->minimumSize() == w->maximumSize(), test.fixed);
                 // Ends the page directly through the service, since the templates in the table
                 // share no closing button. No command is involved.
                 EndDialog(lastPage, 0);
             })});
    }

    // Taken off while the page is open: the close button goes, the page stays.
    StartOver();
    behaviour = [](PageHandle page, PageEvent event, int id) {
        if (event == PageEvent::Open) {
            EXPECT_EQ(WindowMenuItems(page), StandardWindowMenu());
        } else if (id == 12) {
            // Position 6 is Close in the untrimmed menu, counted from zero.
            DeleteWindowMenuItem(page, 6);
        } else if (id == 11) {
            EndDialog(page, 0);
        }
    };
    Show(TestPageId,
         {OnPage(TestPageId, "remove Close", [](QWidget* w) { Click(w, 12); }),
          OnPage(TestPageId, "no close button", [](QWidget* w) {
              EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
              // Qt hides a widget when its window flags are changed, so a backend that removes the
              // button this way must show the page again.
              EXPECT_TRUE(w->isVisible());
              Click(w, 11);
          })});
    EXPECT_EQ(events, Commands({12, 11}));
}

TEST_F(QtPages, GeometryKeepsTheProportionsAndGrowsWithTheFontUntilTextFits) {
    const QFontMetricsF metrics(QApplication::font());
    // Average width over the 52 letters. A horizontal dialog unit is a quarter of it and a
    // vertical unit an eighth of the font height.
    const double average =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    behaviour = EndOn(12);
    Show(TestPageId, {OnPage(TestPageId, "measure", [&](QWidget* w) {
             EXPECT_EQ(ProportionFaults(w, TestDialogs[0]), "");
             EXPECT_EQ(ClippedTexts(w, TestDialogs[0]), "");
             // Never smaller than the font's dialog units.
             EXPECT_GE(w->width(), std::floor(200 * average / 4));
             EXPECT_GE(w->height(), std::floor(100 * metrics.height() / 8));
             Click(w, 12);
         })});

    // One wide text makes every page of its module grow alike.
    QSize wideSize;
    QSize smallSize;
    for (const int page : {WideLabelPageId, SmallPageId}) {
        StartOver();
        behaviour = EndOn(12);
        const DialogTemplate& dialog = WideDialogs[page == WideLabelPageId ? 0 : 1];
        Show(page,
             {OnPage(page, dialog.caption,
                     [&](QWidget* w) {
                         EXPECT_EQ(ProportionFaults(w, dialog), "");
                         EXPECT_EQ(ClippedTexts(w, dialog), "");
                         (page == WideLabelPageId ? wideSize : smallSize) = w->size();
                         Click(w, 12);
                     })},
             WideModule());
    }
    // More than twice the width the font alone would give, which is over 600 pixels with an
    // average of 6. Both templates are 200 x 100, so growing alike means ending up at the same
    // size.
    EXPECT_GT(wideSize.width(), 200 * average / 4 * 2);
    EXPECT_EQ(smallSize, wideSize);
}

TEST_F(QtPages, APictureShowsItsBitmapAtThePixelSizeOrFillsItsSlotSmoothly) {
    behaviour = EndOn(12);
    Show(TestPageId, {OnPage(TestPageId, "look at the picture", [](QWidget* w) {
             auto* picture = w->findChild<QLabel*>("item-11");
             ASSERT_NE(picture, nullptr);
             const QImage image = picture->pixmap().toImage();
             EXPECT_EQ(image.size(), QSize(5, 3));
             // The template gives this picture a size of 0 x 0, so it keeps its 5 x 3 pixels
             // however much the page grows; only its position scales.
             EXPECT_EQ(picture->size(), QSize(5, 3));
             EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
             EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 0));
             EXPECT_EQ(image.pixelColor(0, 2), QColor(0, 0, 0));
             EXPECT_NEAR(picture->x(), 160.0 * w->width() / 200, 1.5);

             // With a slot in the template it fills the slot, scaled smoothly: between the
             // red pixel and its black neighbours lie shades of red.
             auto* fitted = w->findChild<QLabel*>("item-12");
             ASSERT_NE(fitted, nullptr);
             const QRect slot = fitted->geometry();
             EXPECT_NEAR(slot.left(), 160.0 * w->width() / 200, 1.5);
             // QRect::right() is the last column inside the rectangle, hence the + 1 to get the
             // edge. The slot starts at 160 and is 30 units wide, so its edge is at 190 of 200;
             // the bottom is at 30 + 30 = 60 of 100.
             EXPECT_NEAR(slot.right() + 1, 190.0 * w->width() / 200, 1.5);
             EXPECT_NEAR(slot.top(), 30.0 * w->height() / 100, 1.5);
             EXPECT_NEAR(slot.bottom() + 1, 60.0 * w->height() / 100, 1.5);
             const QImage scaled = fitted->pixmap().toImage();
             // Compared in device-independent pixels, so the check also holds on a screen with a
             // scale factor, where the pixmap has more pixels than the slot's size.
             EXPECT_EQ(fitted->pixmap().deviceIndependentSize().toSize(), slot.size());
             EXPECT_EQ(scaled.pixelColor(0, 0), QColor(255, 0, 0));
             bool shaded = false;
             for (int x = 0; x < scaled.width(); ++x) {
                 const QColor colour = scaled.pixelColor(x, 0);
                 // Plain pixel repetition would give only 0 or 255 here; one value in between is
                 // enough to prove blending. Green must stay 0 all along, as neither source colour
                 // contains any.
                 shaded = shaded || (colour.red() > 0 && colour.red() < 255);
                 EXPECT_EQ(colour.green(), 0);
             }
             EXPECT_TRUE(shaded);
             EXPECT_EQ(scaled.pixelColor(scaled.width() - 1, scaled.height() - 1), QColor(0, 0, 0));
             Click(w, 12);
         })});
}

TEST_F(QtPages, APageOfItsOwnIsCentredAndAnOwnedBoxOpensAtTheOwnersClientTopLeft) {
    QPoint ownerClient;
    QRect pageFrame;
    QRect screen;
    QPoint boxPosition;
    bool boxOwned = false;
    behaviour = [&](PageHandle page, PageEvent event, int id) {
        if (event != PageEvent::Command) {
            return;
        }
        if (id == 12 && page != nullptr) {
            // Measured before the box opens, because from then on the box is the active modal
            // window.
            QWidget* owner = QApplication::activeModalWidget();
            ownerClient = owner->mapToGlobal(QPoint(0, 0));
            pageFrame = owner->frameGeometry();
            screen = owner->screen()->availableGeometry();
            // Blocks until the box ends. The box's events come back through this same lambda, with
            // `page` being the box, so its CommandOk is handled by the branch below while this
            // call is still on the stack.
            ShowDialog(TestModule(), OwnedBoxId, page, Recorder());
        } else if (id == CommandOk) {
            EndDialog(page, 0); // the owned box
        } else if (id == 11) {
            EndDialog(page, 0);
        }
    };
    Show(TestPageId, {OnPage(TestPageId, "open the owned box", [](QWidget* w) { Click(w, 12); }),
                      OnPage(OwnedBoxId, "Enter on the owned box",
                             [&](QWidget* w) {
                                 // For a window, pos() includes the frame, so it is the outer
                                 // corner of the box that must meet the corner of the owner's
                                 // client area.
                                 boxPosition = w->pos();
                                 boxOwned = w->parentWidget() != nullptr;
                                 EXPECT_EQ(FocusedName(), "control-1");
                                 PressKey(w, Qt::Key_Return);
                             }),
                      OnPage(TestPageId, "back on the page", [](QWidget* w) { Click(w, 11); })});
    EXPECT_EQ(boxPosition, ownerClient);
    EXPECT_TRUE(boxOwned);
    // One pixel of tolerance, as centring a frame in a screen whose size differs by an odd number
    // cannot come out exact.
    EXPECT_NEAR(pageFrame.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(pageFrame.center().y(), screen.center().y(), 1);
    // The second Open belongs to the box, nested between the command that opened it and the
    // owner's last command.
    const std::vector<Seen> expected = {{PageEvent::Open, 0},
                                        {PageEvent::Command, 12},
                                        {PageEvent::Open, 0},
                                        {PageEvent::Command, CommandOk},
                                        {PageEvent::Command, 11}};
    EXPECT_EQ(events, expected);
}

// Counts the paint events a window receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Passes the event on, so counting does not keep the window from painting. Only the
        // watched window is counted; paint events of its child controls go to those widgets and do
        // not pass through here.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(QtPages, TheWaitCursorShowsAtOnceAndTheArrowTakesItAway) {
    PaintCounter counter;
    std::vector<bool> waiting;
    int paintsInside = 0;
    behaviour = [&](PageHandle page, PageEvent event, int id) {
        if (event != PageEvent::Command) {
            return;
        }
        const auto noteCursor = [&waiting] {
            waiting.push_back(QApplication::overrideCursor() != nullptr &&
                              QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        };
        // The filter is already installed when the click arrives, so earlier paints are
        // subtracted. Control does not return to the page's event loop between the two readings,
        // so a merely scheduled repaint would not count.
        const int before = counter.paints;
        ShowCursor(Cursor::Wait);
        paintsInside = counter.paints - before;
        noteCursor();
        // Qt keeps override cursors on a stack. Two waits followed by a single arrow must leave it
        // empty, so a second Wait may not add another entry that one Arrow would fail to remove.
        ShowCursor(Cursor::Wait);
        ShowCursor(Cursor::Arrow);
        noteCursor();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EndDialog(page, id);
    };
    Show(TestPageId, {OnPage(TestPageId, "press Go", [&counter](QWidget* w) {
             w->installEventFilter(&counter);
             Click(w, 11);
         })});
    EXPECT_EQ(waiting, (std::vector<bool>{true, false}));
    EXPECT_GT(paintsInside, 0); // painted inside the handler, not once it returned
}

} // namespace

} // namespace corvane
