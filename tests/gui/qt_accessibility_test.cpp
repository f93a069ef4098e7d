// What a screen reader is told of the pages' controls and the message boxes, read from
// the widgets themselves; the walk over AT-SPI (accessibility_walk.py) reads the program.
#include "ui/qt/qt_accessibility.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {

namespace {

using enum ControlKind;

// The page's widgets for these controls, as the page builds them: an edit for an edit, a
// label for a text or a picture, a button for the rest.
struct BuiltPage {
    // Takes the controls in template order and keeps that order in the widgets, so that widget N
    // belongs to control N; the tests below look widgets up by that index.
    explicit BuiltPage(std::span<const ControlTemplate> controls) {
        for (const ControlTemplate& control : controls) {
            if (control.kind == Edit) {
                owned.push_back(std::make_unique<QLineEdit>());
            } else if (control.kind == StaticText || control.kind == Picture) {
                owned.push_back(std::make_unique<QLabel>(QString::fromLatin1(control.text)));
            } else {
                owned.push_back(std::make_unique<QPushButton>(QString::fromLatin1(control.text)));
            }
            widgets.push_back(owned.back().get());
        }
        // The widgets are never given a position or size, so the places that decide a name can
        // come only from the template's units. The dialog lives only until the constructor
        // returns, and its controls are still the caller's.
        const DialogTemplate dialog{1, "Page", 200, 100, "MS Sans Serif", 8, 0, controls};
        qt::NameControls(dialog, widgets);
    }
    // The widgets have no parent, so these pointers own them and delete them with the page; the
    // plain pointers below are valid only that long.
    std::vector<std::unique_ptr<QWidget>> owned;
    std::vector<QWidget*> widgets;
};

// The label is an index into the controls. As the edit holds index 0, the first label is 1, and -1
// matches no index.
struct NamingCase {
    const char* what;
    std::vector<ControlTemplate> controls; // the edit first
    QString name;                          // of the edit
    int label;                             // the label it is tied to, or -1
};

// The four numbers after a control's text are left, top, width and height. The edit spans 78 to
// 120 across and starts at 40 down. "Enter" spans 80 to 122 and ends at 31, so it lies above and
// overlaps without lining up exactly. "Far" ends at 13 and "Near" at 33, so "Near" wins, although
// it comes later in the list. "Aside" ends at 70 across, short of 78.
TEST(QtAccessibility, AnEditIsNamedByTheNearestTextAboveItThatSharesItsWidth) {
    const std::vector<NamingCase> cases = {
        {"the label above, its padding dropped",
         {{40, Edit, "", 78, 40, 42, 12, 0},
          {NoControlId, StaticText, "Enter   ", 80, 23, 42, 8, 0}},
         "Enter",
         1},
        {"the nearer of two labels above",
         {{40, Edit, "", 78, 40, 42, 12, 0},
          {NoControlId, StaticText, "Far", 78, 5, 42, 8, 0},
          {NoControlId, StaticText, "Near", 78, 25, 42, 8, 0}},
         "Near",
         2},
        {"a label beside it names nothing",
         {{40, Edit, "", 78, 40, 42, 12, 0}, {NoControlId, StaticText, "Beside", 10, 40, 60, 8, 0}},
         "",
         -1},
        {"a label above but off to the side names nothing",
         {{40, Edit, "", 78, 40, 42, 12, 0}, {NoControlId, StaticText, "Aside", 10, 20, 60, 8, 0}},
         "",
         -1},
        {"a label below names nothing",
         {{40, Edit, "", 78, 40, 42, 12, 0}, {NoControlId, StaticText, "Below", 78, 60, 42, 8, 0}},
         "",
         -1},
        {"a button above is no label",
         {{40, Edit, "", 78, 40, 42, 12, 0}, {41, PushButton, "Press", 78, 20, 42, 14, 0}},
         "",
         -1},
        {"the template's own name before any label",
         {{40, Edit, "", 78, 40, 42, 12, 0, 0, "Key"},
          {NoControlId, StaticText, "Enter", 80, 23, 42, 8, 0}},
         "Key",
         -1},
    };
    for (const NamingCase& test : cases) {
        SCOPED_TRACE(test.what);
        const BuiltPage page(test.controls);
        EXPECT_EQ(page.widgets[0]->accessibleName(), test.name);
        for (std::size_t index = 1; index < page.widgets.size(); ++index) {
            if (auto* label = qobject_cast<QLabel*>(page.widgets[index])) {
                // Comparing the two truths checks both directions: the expected label must have
                // the edit as its buddy, and every other label must not. With -1, no label may be
                // tied to it.
                EXPECT_EQ(label->buddy() == page.widgets[0], static_cast<int>(index) == test.label)
                    << index;
            }
        }
    }
}

TEST(QtAccessibility, APictureIsNamedByItsTemplateAndTextsAndButtonsByTheirText) {
    const std::vector<ControlTemplate> controls = {
        {NoControlId, Picture, "", 7, 9, 66, 39, 0, 3, "A padlock"},
        {NoControlId, StaticText, "Shown", 93, 12, 64, 8, 0},
        {1, PushButton, "OK", 129, 76, 50, 14, 0},
    };
    const BuiltPage page(controls);
    EXPECT_EQ(page.widgets[0]->accessibleName(), "A padlock");
    // Qt reads these by the text they show; a name of their own would only repeat it.
    EXPECT_EQ(page.widgets[1]->accessibleName(), "");
    EXPECT_EQ(page.widgets[2]->accessibleName(), "");
}

// The frame spans 54 to 145 across and 25 to 72 down. "Yes", at 76 to 134 and 36 to 46, lies
// wholly inside. "Partly out" starts inside but reaches 178, so overlapping is not enough. The
// frame comes last in the list, so controls listed before it must be described too.
TEST(QtAccessibility, AControlInsideAGroupFrameIsDescribedByItsQuestion) {
    const std::vector<ControlTemplate> controls = {
        {1, AutoRadioButton, "Yes", 76, 36, 58, 10, 0},
        {2, AutoRadioButton, "Partly out", 120, 60, 58, 10, 0},
        {3, PushButton, "Next Step", 6, 78, 50, 14, 0},
        {NoControlId, GroupBox, "Which one?", 54, 25, 91, 47, 0},
    };
    const BuiltPage page(controls);
    EXPECT_EQ(page.widgets[0]->accessibleDescription(), "Which one?");
    EXPECT_EQ(page.widgets[1]->accessibleDescription(), "");
    EXPECT_EQ(page.widgets[2]->accessibleDescription(), "");
    EXPECT_EQ(page.widgets[3]->accessibleDescription(), "");
}

TEST(QtAccessibility, AMessageBoxIsReadAsItsCaptionWithItsTextAndItsIconByItsKind) {
    struct BoxCase {
        QMessageBox::Icon icon;
        QString iconName; // empty: no icon to name
    };
    for (const BoxCase& test :
         {BoxCase{QMessageBox::Warning, "Warning"}, BoxCase{QMessageBox::Critical, "Error"},
          BoxCase{QMessageBox::NoIcon, ""}}) {
        SCOPED_TRACE(test.iconName.toStdString());
        QMessageBox box(test.icon, "Warning!", "Replace it?", QMessageBox::Yes | QMessageBox::No);
        qt::DescribeMessageBox(box);
        EXPECT_EQ(box.accessibleName(), "Warning!");
        EXPECT_EQ(box.accessibleDescription(), "Replace it?");
        // A label counts as an icon when it holds a pixmap, which leaves out the label with the
        // text. An icon without a name would add an empty string and fail the comparison, and a
        // box without an icon must give an empty list.
        QStringList iconNames;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                iconNames << label->accessibleName();
            }
        }
        EXPECT_EQ(iconNames, test.iconName.isEmpty() ? QStringList() : QStringList{test.iconName});
    }
}

} // namespace

} // namespace corvane
