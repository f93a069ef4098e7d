// A long run's progress where the desktop shows it beside the program's windows, for the
// desktops whose launchers show no bar: KDE Plasma's job view (a bar and the file counts
// in its notification area) where a job view server runs, or else one notification whose
// bar and counts follow the run and which the end-of-run notification then replaces.
//
//     DesktopProgress progress;
//     progress.Show("Encrypting files", done, files); // as often as the run likes
//     progress.Finish();                               // the run is over
//     SendDesktopNotification(summary, body, progress.TakeNotification());
//
// Nothing goes out before the run has lasted `delay`, and then at most one update each
// `interval`; the last counts always go out. Without a session bus, or with no service
// owning the names, nothing is sent. Lives on the GUI thread and is called there only:
// the run's counts reach it as values.
#pragma once

#include "ui/qt/desktop_integration.h"

#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

struct DesktopProgressPacing {
    // A shorter run shows no progress: its end-of-run notification says it all.
    std::chrono::milliseconds delay{1000};
    // The least time between two updates.
    std::chrono::milliseconds interval{250};
};

class DesktopProgress final : public QObject {
public:
    explicit DesktopProgress(DesktopProgressPacing pacing = {});
    DesktopProgress(const DesktopProgress&) = delete;
    DesktopProgress& operator=(const DesktopProgress&) = delete;
    ~DesktopProgress() override;

    // `done` of `files` processed; `title` says what the run does. The first call after
    // Finish starts another run.
    void Show(const QString& title, std::size_t done, std::size_t files);
    // Sends the last counts now, and ends the job view; the progress notification stays
    // until TakeNotification hands it on.
    void Finish();
    // The progress notification of the run that finished, for the notification that takes
    // its place; null when the run showed none. Nothing more is sent to it.
    std::shared_ptr<ShownNotification> TakeNotification();
    // Waits, at most a few seconds, until what was sent has reached the bus. A progress
    // notification that nothing took the place of is closed: the program may end next.
    void Flush();

private:
    enum class Channel { Undecided, Asking, JobView, Notification, None };
    struct Counts {
        QString title;
        std::size_t done = 0;
        std::size_t files = 0;
        bool operator==(const Counts&) const = default;
    };

    void Begin();
    void AskForJobView();
    void RequestJobView(bool newer);
    void JobViewGiven(const QString& path, bool newer);
    void AskForNotifications();
    void Update();
    void SendToJobView(const Counts& counts);
    void SendNotification(const Counts& counts);
    void EndJobView();
    void CloseUntakenNotification();
    void Await(const QDBusPendingCall& call,
               std::function<void(const QDBusPendingCallWatcher&)> answered);

    const DesktopProgressPacing pacing_;
    QTimer delay_;
    QTimer pace_;
    QElapsedTimer lastUpdate_; // invalid until the first update of a run
    Channel channel_ = Channel::Undecided;
    unsigned run_ = 0;      // counts the runs: an answer about an earlier one is stale
    bool running_ = false;  // between the first Show of a run and its Finish
    bool finished_ = false; // Finish came; only the last counts are still to go
    Counts latest_;
    Counts sent_;
    QString jobPath_;        // the job view's object, once the server gave it
    bool jobV3_ = false;     // the job view speaks the newer protocol
    bool notifying_ = false; // a progress Notify is on its way; the next waits for it
    bool sentBlind_ = false; // calls without an answer went out since the last Flush
    std::shared_ptr<ShownNotification> notification_;
    std::vector<QPointer<QDBusPendingCallWatcher>> questions_;
};

} // namespace corvane
