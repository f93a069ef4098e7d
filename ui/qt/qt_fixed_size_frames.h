// Windows of a fixed size (the pages, the About box, the message boxes) are never left
// maximised, whoever asks.
//
// Where the program draws its own frames (Qt on Wayland, under a compositor that draws
// none, such as weston or GNOME's), the frame's maximise button asks the compositor for a
// maximised window even on a page that has no such button. The compositor then expects a
// window of the whole screen, and ends the connection, and with it the program, when the
// window keeps its size. So the window follows the compositor there, and at once asks to
// be restored, and takes its fixed size back once it is.
#pragma once

namespace corvane::qt {

// Watches every window of the application from now on. Needs the QApplication; the
// second and later calls do nothing.
void KeepFixedSizeWindowsUnmaximized();

} // namespace corvane::qt
