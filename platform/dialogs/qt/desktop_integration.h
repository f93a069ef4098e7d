// The desktop's own signs of the program, over the session bus: a progress bar on its
// launcher entry, and notifications. Without a session bus, or with no service behind
// it, each call does nothing. Needs a QGuiApplication whose desktop file name is set.
#pragma once

#include <QString>

namespace corvane {

// The share done, 0 to 1, on the launcher entry of the application's desktop file;
// `visible` false takes the bar away.
void PublishLauncherProgress(double share, bool visible);

// A notification from the application, with its desktop file's icon.
void SendDesktopNotification(const QString& summary, const QString& body);

// Waits, at most a few seconds, until everything sent has reached the bus: the program
// may end next, and what is still on its way would be lost.
void FlushDesktopMessages();

} // namespace corvane
