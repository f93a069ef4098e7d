// What the program's QApplication is told once it is made, for the desktop to know the
// program's windows as its own and for Qt's own words to be in the desktop's language.
#pragma once

namespace corvane::qt {

// The name the X11 window class is made of ("Corvane", as the desktop entry's
// StartupWMClass), the desktop entry (the Wayland app id), the window icon (the installed
// theme's, else the one built in), and Qt's translations for the locale: the file
// dialog's words and the message boxes' buttons. The pages' own texts are left as they
// are.
void SetUpApplication();

} // namespace corvane::qt
