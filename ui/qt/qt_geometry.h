// Dialog units to pixels, from the font and the room the controls' texts need.
#pragma once

#include "ui/dialog_template.h"

#include <QFont>
#include <QRect>

namespace corvane::qt {

// Pixels per dialog unit: a quarter of the font's average character width across, an
// eighth of its height down.
struct Scale {
    double x;
    double y;
};

Scale FontScale(const QFont& font);

// Each edge is mapped on its own, so neighbouring controls keep their common edges.
QRect MapToPixels(int x, int y, int width, int height, Scale scale);

// How much every page of the module must grow beyond the font's dialog units so that each
// control of each template has room for its text. One factor for the whole module keeps
// the wizard's pages one size, as their templates are.
double ModuleGrowth(const ModuleInstance& module, Scale scale);

} // namespace corvane::qt
