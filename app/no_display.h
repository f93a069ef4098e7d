// The program's start where it cannot open its windows: no display named, or one that
// the toolkit cannot reach. The user gets one line that says why and how to start the
// program under xvfb-run, instead of the toolkit's fatal message.
#pragma once

#include <QApplication>

#include <optional>

namespace corvane {

// Exits with that line where no display or Qt platform is named at all.
void ExitUnlessDisplayNamed();

// Makes the toolkit's application object: while it reaches for the display, its fatal
// message becomes that line, and what libraries write to the error stream meanwhile is
// held back, to be given back once a display has been reached.
void OpenDisplay(std::optional<QApplication>& application, char* program);

} // namespace corvane
