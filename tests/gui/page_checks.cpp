/*
 * Measures a drawn page against its dialog template and returns the disagreements as text, one
 * line each, so an empty string means the page passed. Both checks walk the template's controls in
 * order and find each widget by object name through ControlWidget, so the page must name its
 * widgets by the same rule. The proportion check compares pixel geometry with scaled dialog units,
 * while the text check asks the widget's own style how much room is left for text. Neither alters
 * the page; a missing widget is reported by the first and passed over by the second.
 */
#include "tests/gui/page_checks.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

std::string Name(const QWidget* widget) {
    return widget->objectName().toStdString();
}

// Qt's line edit keeps this many pixels free on each side of its contents.
constexpr int LineEditInnerMargin = 2;

// Room a text needs and room it has, or an empty reason when it fits.
std::string Fits(const QWidget* widget, double needed, double room, const char* what) {
    if (needed <= room) {
        return {};
    }
    // Only the printed numbers are rounded: a text of 50.4 px in a room of 50 is reported, though
    // both then read as 50.
    return Name(widget) + ": " + what + " needs " + std::to_string(std::lround(needed)) +
           " px, has " + std::to_string(std::lround(room)) + "\n";
}

// Digits can differ in width in a proportional font, so the widest one stands in for all eight
// places: at 9 px it asks for 72.
double WidestKeyText(const QFontMetricsF& metrics) {
    double widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    return 8 * widest;
}

} // namespace

const QWidget* ControlWidget(const QWidget* page, const DialogTemplate& dialog, std::size_t index) {
    const int id = dialog.controls[index].id;
    const QString name = id != NoControlId ? QStringLiteral("control-%1").arg(id)
                                           : QStringLiteral("item-%1").arg(index);
    // The search covers descendants at any depth and gives nullptr when none bears the name, so
    // callers must test the result.
    return page->findChild<const QWidget*>(name);
}

std::string ProportionFaults(const QWidget* page, const DialogTemplate& dialog) {
    // Converted before dividing to keep the fraction: 301 px over 200 units is 1.505 px a unit,
    // not 1.
    const double across = static_cast<double>(page->width()) / dialog.width;
    const double down = static_cast<double>(page->height()) / dialog.height;
    std::string faults;
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        const ControlTemplate& control = dialog.controls[index];
        const QWidget* widget = ControlWidget(page, dialog, index);
        if (widget == nullptr) {
            faults += "control " + std::to_string(index) + " is missing\n";
            continue;
        }
        const QRect place = widget->geometry();
        // geometry() is relative to the widget's parent, so these positions compare with the
        // template only for widgets placed directly on the page.
        std::vector<std::pair<double, double>> edges = {{place.left(), control.x * across},
                                                        {place.top(), control.y * down}};
        // A picture without a slot of its own keeps its pixel size; one with a slot fills it.
        if (control.kind != ControlKind::Picture || (control.width > 0 && control.height > 0)) {
            // QRect::right() is one less than left plus width, so the far edges are added up
            // instead: 20 px plus 100 px ends at 120, where right() says 119.
            edges.push_back({place.left() + place.width(), (control.x + control.width) * across});
            edges.push_back({place.top() + place.height(), (control.y + control.height) * down});
        }
        for (const auto& [actual, expected] : edges) {
            // Position and size may each be rounded by half a pixel, which moves a far edge by up
            // to one; the tolerance leaves room for that.
            if (std::abs(actual - expected) > 1.5) {
                faults += Name(widget) + ": an edge at " + std::to_string(actual) + " px, not " +
                          std::to_string(expected) + "\n";
            }
        }
    }
    return faults;
}

std::string ClippedTexts(const QWidget* page, const DialogTemplate& dialog) {
    std::string clipped;
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        const QWidget* widget = ControlWidget(page, dialog, index);
        // The cast gives nullptr for a missing widget, so it may come before the test. A label
        // showing a pixmap has no text to measure.
        const auto* picture = qobject_cast<const QLabel*>(widget);
        if (widget == nullptr || (picture != nullptr && !picture->pixmap().isNull())) {
            continue;
        }
        const QFontMetricsF metrics(widget->font());
        const QStyle* style = widget->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
        clipped += Fits(widget, metrics.height(), widget->height(), "height");
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            // The frame counts on both sides and the style's margin once: 75 px with a frame of 1
            // and a margin of 6 leaves 67.
            const double room = widget->width() - 2 * frame -
                                style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
            clipped += Fits(widget, metrics.horizontalAdvance(button->text()), room, "text");
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
            // The style takes the indicator's space out of the contents, and needs the button's
            // state and text in the option to do so.
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            const QRect contents =
                style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
            clipped +=
                Fits(widget, metrics.horizontalAdvance(radio->text()), contents.width(), "text");
        } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
            // The style places the title, so its indent counts too. A label starting at 8 and 60
            // px wide needs 68, and the box must be at least 69 wide to leave a pixel free.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            option.lineWidth = 1;
            option.textAlignment = box->alignment();
            const QRect label =
                style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            clipped += Fits(widget, label.right() + 1, box->width() - 1, "title");
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // Padding spaces draw nothing visible, so they are trimmed before measuring.
            clipped += Fits(widget, metrics.horizontalAdvance(label->text().trimmed()),
                            label->contentsRect().width(), "text");
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            // A frameless edit passes a line width of 0, so that no room is taken off for a border
            // it does not draw.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame() ? frame : 0;
            const QRect contents =
                style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            clipped += Fits(widget, WidestKeyText(metrics),
                            contents.width() - 2 * LineEditInnerMargin, "a key text");
        }
    }
    return clipped;
}

} // namespace corvane
