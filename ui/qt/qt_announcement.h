// A word to the screen reader that neither shows on the page nor moves the focus.
#pragma once

#include <QString>
#include <QWidget>

namespace corvane::qt {

// Says `text` through the accessibility bridge as coming from `page`, at once. Orca speaks
// it whatever has the focus: on Qt 6.8 and later as an announcement, before that as a
// notification of the page's that shows.
void SayToScreenReader(QWidget* page, const QString& text);

} // namespace corvane::qt
