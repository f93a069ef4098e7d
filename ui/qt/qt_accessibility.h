// What a screen reader says for the pages' controls and the message boxes, where the
// text a control shows does not say it alone.
#pragma once

#include "ui/dialog_template.h"

#include <QWidget>

#include <span>

class QMessageBox;

namespace corvane::qt {

// The template's own name where it gives one (an edit with no label, a picture); an
// edit without one is named by the static text above it, which becomes its label. A
// control inside a group box's frame is described by the box's title.
// `controls` are the page's widgets in template order.
void NameControls(const DialogTemplate& dialog, std::span<QWidget* const> controls);

// Read as its caption with its text, as a screen reader reads an alert, its icon by the
// kind of message. Called once the box has its caption, text and icon.
void DescribeMessageBox(QMessageBox& box);

} // namespace corvane::qt
