#include "ui/qt/qt_geometry.h"

#include "ui/qt/qt_text.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane::qt {

namespace {

int ToPixels(int units, double perUnit) {
    return static_cast<int>(std::lround(units * perUnit));
}

// Trailing blanks take no room on screen.
QString VisibleText(const ControlTemplate& control) {
    QString text = FromSingleByte(control.text);
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

// Qt's line edit keeps this many pixels free inside its frame on either side.
constexpr int LineEditInnerMargin = 2;

// The pixels a control needs to show its text whole in the toolkit's style.
QSizeF TextRoom(const ControlTemplate& control, const QWidget& widget, Scale scale) {
    const QFontMetricsF metrics(widget.font());
    const QStyle* style = widget.style();
    const double frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
    const double text = metrics.horizontalAdvance(VisibleText(control));
    switch (control.kind) {
    case ControlKind::PushButton:
        return {text + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget) + 2 * frame,
                metrics.height() + 2 * frame};
    case ControlKind::AutoRadioButton:
        return {static_cast<double>(widget.sizeHint().width()), metrics.height()};
    case ControlKind::GroupBox:
        return {static_cast<double>(widget.minimumSizeHint().width()), metrics.height()};
    case ControlKind::StaticText:
        return {text, metrics.height()};
    case ControlKind::Edit:
        // Its width in dialog units is room for text: as many average characters as a
        // quarter of it, with the frame and the inner margins on top.
        return {control.width * scale.x + 2 * (frame + LineEditInnerMargin) + 1,
                metrics.height() + 2 * frame + 2};
    case ControlKind::Picture:
        break; // shown at its own pixel size
    }
    return {0.0, 0.0};
}

// A widget of the control's kind and text, made only to be measured.
std::unique_ptr<QWidget> Probe(const ControlTemplate& control) {
    const QString text = FromSingleByte(control.text);
    switch (control.kind) {
    case ControlKind::PushButton:
        return std::make_unique<QPushButton>(text);
    case ControlKind::AutoRadioButton:
        return std::make_unique<QRadioButton>(text);
    case ControlKind::GroupBox:
        return std::make_unique<QGroupBox>(text);
    case ControlKind::Edit:
        return std::make_unique<QLineEdit>(text);
    case ControlKind::StaticText:
    case ControlKind::Picture:
        break;
    }
    return std::make_unique<QLabel>(text);
}

} // namespace

Scale FontScale(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           52.0;
    return {average / 4.0, metrics.height() / 8.0};
}

QRect MapToPixels(int x, int y, int width, int height, Scale scale) {
    const int left = ToPixels(x, scale.x);
    const int top = ToPixels(y, scale.y);
    return {left, top, ToPixels(x + width, scale.x) - left, ToPixels(y + height, scale.y) - top};
}

double ModuleGrowth(const ModuleInstance& module, Scale scale) {
    double growth = 1.0;
    for (const DialogTemplate& dialog : module.dialogs) {
        for (const ControlTemplate& control : dialog.controls) {
            if (control.kind == ControlKind::Picture) {
                continue;
            }
            const QSizeF room = TextRoom(control, *Probe(control), scale);
            // One pixel more: rounding the edges may take one away.
            if (control.width > 0) {
                growth = std::max(growth, (room.width() + 1) / (control.width * scale.x));
            }
            if (control.height > 0) {
                growth = std::max(growth, (room.height() + 1) / (control.height * scale.y));
            }
        }
    }
    return growth;
}

} // namespace corvane::qt
