// The widgets of a page's controls, made from its template, and their state as the
// dialog services read and write it.
#pragma once

#include "ui/dialog_template.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace corvane::qt {

// The controls as children of `page`, by template index. `pressed` hears each button's
// click with its control id; `buttonKeys` filters the buttons' keys (the arrow keys).
std::vector<QWidget*> BuildControls(QWidget* page, const ModuleInstance& module,
                                    const DialogTemplate& dialog,
                                    const std::function<void(int id)>& pressed,
                                    QObject* buttonKeys);

// Drawn as the default: the button Enter presses, the first enabled one the template
// marks (Encrypt before a run, First Screen after).
void MarkDefaultButton(const std::vector<QWidget*>& controls, const DialogTemplate& dialog);

// A button's, edit's, label's or group box's text; none for other controls.
std::string ControlText(const QWidget* control);
void SetControlText(QWidget* control, const std::string& text);

// Checks or clears a checkable button, even the last checked one of an exclusive group.
void SetButtonChecked(QWidget* control, bool checked);
bool ButtonChecked(const QWidget* control);

} // namespace corvane::qt
