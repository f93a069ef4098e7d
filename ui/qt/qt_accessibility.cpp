#include "ui/qt/qt_accessibility.h"

#include "ui/qt/qt_text.h"

#include <QLabel>
#include <QMessageBox>

#include <climits>

namespace corvane::qt {

namespace {

// The static text that names an edit: the nearest one that ends above it and shares some
// of its width, as a sighted user reads the page.
int LabelAbove(const DialogTemplate& dialog, const ControlTemplate& edit) {
    int found = -1;
    int nearest = INT_MAX;
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        const ControlTemplate& label = dialog.controls[index];
        const bool above = label.y + label.height <= edit.y;
        const bool shared = label.x < edit.x + edit.width && edit.x < label.x + label.width;
        const int gap = edit.y - (label.y + label.height);
        if (label.kind == ControlKind::StaticText && above && shared && gap < nearest) {
            found = static_cast<int>(index);
            nearest = gap;
        }
    }
    return found;
}

// The group box whose frame holds this control, or -1: its title is the question the
// control answers.
int GroupAround(const DialogTemplate& dialog, const ControlTemplate& control) {
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        const ControlTemplate& box = dialog.controls[index];
        if (box.kind == ControlKind::GroupBox && box.x <= control.x && box.y <= control.y &&
            control.x + control.width <= box.x + box.width &&
            control.y + control.height <= box.y + box.height) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

} // namespace

void NameControls(const DialogTemplate& dialog, std::span<QWidget* const> controls) {
    for (std::size_t index = 0; index < dialog.controls.size() && index < controls.size();
         ++index) {
        const ControlTemplate& control = dialog.controls[index];
        QWidget* widget = controls[index];
        // The frame is drawn behind the controls, not around them as their parent, so
        // a screen reader would not say the question with each answer.
        const int group = control.kind != ControlKind::GroupBox ? GroupAround(dialog, control) : -1;
        if (group >= 0) {
            widget->setAccessibleDescription(FromSingleByte(dialog.controls[group].text));
        }
        if (control.accessibleName != nullptr) {
            widget->setAccessibleName(FromSingleByte(control.accessibleName));
            continue;
        }
        if (control.kind != ControlKind::Edit) {
            continue; // buttons, group boxes and texts are read by the text they show
        }
        const int label = LabelAbove(dialog, control);
        if (label < 0) {
            continue;
        }
        // The label pads its text with spaces to fill its slot; they are not read.
        widget->setAccessibleName(FromSingleByte(dialog.controls[label].text).trimmed());
        if (auto* text = qobject_cast<QLabel*>(controls[static_cast<std::size_t>(label)])) {
            text->setBuddy(widget); // the "labelled by" relation
        }
    }
}

void DescribeMessageBox(QMessageBox& box) {
    box.setAccessibleName(box.windowTitle());
    box.setAccessibleDescription(box.text());
    // The icon is a picture like any other: it says what kind of message this is.
    const char* kind = nullptr;
    switch (box.icon()) {
    case QMessageBox::Warning:
        kind = "Warning";
        break;
    case QMessageBox::Critical:
        kind = "Error";
        break;
    case QMessageBox::Information:
        kind = "Information";
        break;
    case QMessageBox::Question:
        kind = "Question";
        break;
    case QMessageBox::NoIcon:
        return;
    }
    for (auto* picture : box.findChildren<QLabel*>()) {
        if (!picture->pixmap().isNull()) {
            picture->setAccessibleName(QString::fromLatin1(kind));
        }
    }
}

} // namespace corvane::qt
