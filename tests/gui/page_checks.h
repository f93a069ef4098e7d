// Checks on a page as the backend drew it: does it keep the template's proportions, and
// does every text have room? Each returns what is wrong, one line each, or nothing.
#pragma once

#include "ui/dialog_template.h"

#include <string>

class QWidget;

namespace corvane {

// Each control's edges lie at its dialog units times one factor across and one down.
std::string ProportionFaults(const QWidget* page, const DialogTemplate& dialog);

// Every text fits its control in the style's own measure; every edit has room for a key
// text of the widest hexadecimal digits.
std::string ClippedTexts(const QWidget* page, const DialogTemplate& dialog);

// The control's widget: "control-<id>", or "item-<index>" for those without an id.
const QWidget* ControlWidget(const QWidget* page, const DialogTemplate& dialog, std::size_t index);

} // namespace corvane
