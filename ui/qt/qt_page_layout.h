// Where a page's controls sit, and where the page opens.
#pragma once

#include "ui/dialog_template.h"

#include <QFont>
#include <QSize>
#include <QWidget>

#include <vector>

namespace corvane::qt {

// Places the controls in dialog units of `font`, grown with the module until every text
// has room; a picture fills its slot drawn for `pixelRatio`. Returns the page's client
// size.
QSize LayControls(const std::vector<QWidget*>& controls, const DialogTemplate& dialog,
                  const ModuleInstance& module, const QFont& font, qreal pixelRatio);

// A page of its own is centred on the screen; one with an owner (the About box) has its
// top-left at the owner's client top-left.
void PlacePage(QWidget* page, const QWidget* owner);

} // namespace corvane::qt
