// The desktop's own signs of the program, over the session bus: a progress bar on its
// launcher entry, and notifications. Without a session bus, or with no service behind
// it, each call does nothing. Needs a QGuiApplication whose desktop file name is set.
#pragma once

#include <QDBusPendingCall>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The share done, 0 to 1, on the launcher entry of the application's desktop file;
// `visible` false takes the bar away.
void PublishLauncherProgress(double share, bool visible);

// A notification already on screen that the next one takes the place of, as the end of a
// run takes the place of its progress.
struct ShownNotification {
    unsigned id = 0;                      // the server's number for it; 0 while unknown
    std::optional<QDBusPendingCall> news; // a Notify whose answer gives the number, if one is due
};

// A file a notification offers to open, on a button named `label`.
struct NotificationOffer {
    QString label;
    QString path; // a full path; empty for no offer
};

// A notification from the application, with its desktop file's icon; in the place of
// `replaced` when given. Where the server shows actions, `offer` is one: pressed while
// the program runs, it opens the file with the desktop's default handler
// (QDesktopServices, whose handler of "file" a test may set).
void SendDesktopNotification(const QString& summary, const QString& body,
                             std::shared_ptr<ShownNotification> replaced = nullptr,
                             NotificationOffer offer = {});

// The number a Notify call's answer gives `shown`; waits for it when it is still due.
unsigned NotificationNumber(ShownNotification& shown);

// Waits, at most a few seconds, until everything sent has reached the bus: the program
// may end next, and what is still on its way would be lost.
void FlushDesktopMessages();

} // namespace corvane
