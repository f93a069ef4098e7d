#include "ui/qt/desktop_progress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// As for the other desktop messages: a service started on demand answers in time, a
// hanging one does not hold the program up for long.
constexpr int ReplyTimeoutMs = 2000;
// Answers that lead to further questions: the job view, then the notifications.
constexpr int FlushRounds = 8;

const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString JobService = QStringLiteral("org.kde.JobViewServer");
const QString JobServerPath = QStringLiteral("/JobViewServer");
const QString NewerJobServer = QStringLiteral("org.kde.JobViewServerV2");
const QString NewerJobView = QStringLiteral("org.kde.JobViewV3");
const QString OlderJobView = QStringLiteral("org.kde.JobViewV2");
const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationPath = QStringLiteral("/org/freedesktop/Notifications");

// A call that never starts a service: a job view server started on demand would open a
// window of its own on a desktop that has no place for jobs.
QDBusMessage JobCall(const QString& path, const QString& interface, const QString& member) {
    QDBusMessage call = QDBusMessage::createMethodCall(JobService, path, interface, member);
    call.setAutoStartService(false);
    return call;
}

unsigned Percent(std::size_t done, std::size_t files) {
    return files == 0 ? 0u : static_cast<unsigned>(std::min(done, files) * 100 / files);
}

} // namespace

DesktopProgress::DesktopProgress(DesktopProgressPacing pacing) : pacing_(pacing) {
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, [this] { AskForJobView(); });
    pace_.setSingleShot(true);
    pace_.setTimerType(Qt::PreciseTimer); // never sooner than the interval
    connect(&pace_, &QTimer::timeout, this, [this] { Update(); });
}

DesktopProgress::~DesktopProgress() = default;

void DesktopProgress::Show(const QString& title, std::size_t done, std::size_t files) {
    if (!running_) {
        Begin();
    }
    latest_ = Counts{title, done, files};
    Update();
}

void DesktopProgress::Finish() {
    if (!running_) {
        return;
    }
    running_ = false;
    finished_ = true;
    delay_.stop();
    if (channel_ == Channel::Undecided) {
        channel_ = Channel::None;
    }
    if (channel_ == Channel::Notification && notifying_ && notification_ != nullptr) {
        // The last counts wait for the answer to the Notify before them, which is all but
        // there; they must be out before the end-of-run notification takes their place.
        NotificationNumber(*notification_);
        notifying_ = false;
    }
    Update();
}

std::shared_ptr<ShownNotification> DesktopProgress::TakeNotification() {
    if (running_) {
        return nullptr;
    }
    if (channel_ == Channel::Notification) {
        channel_ = Channel::None;
        pace_.stop();
    }
    return std::exchange(notification_, nullptr);
}

void DesktopProgress::Flush() {
    for (int round = 0; round < FlushRounds && !questions_.empty(); ++round) {
        // An answer may ask the next question; that one is waited for in the next round.
        for (const QPointer<QDBusPendingCallWatcher>& watcher : std::exchange(questions_, {})) {
            if (watcher != nullptr) {
                watcher->waitForFinished();
            }
        }
    }
    if (channel_ == Channel::JobView) {
        EndJobView();
    }
    CloseUntakenNotification();
    // Calls without an answer are through once the bus has answered a later one.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (std::exchange(sentBlind_, false) && bus.isConnected()) {
        bus.call(QDBusMessage::createMethodCall(BusService, BusPath,
                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                QStringLiteral("Ping")),
                 QDBus::Block, ReplyTimeoutMs);
    }
}

void DesktopProgress::Begin() {
    CloseUntakenNotification();
    ++run_;
    running_ = true;
    finished_ = false;
    channel_ = Channel::Undecided;
    latest_ = {};
    sent_ = {};
    jobPath_.clear();
    notifying_ = false;
    lastUpdate_.invalidate();
    pace_.stop();
    delay_.start(pacing_.delay);
}

// Where Plasma's job view server runs, the run is a job there; Plasma shows the
// notifications too, and a second bar for the same run would only repeat the first.
void DesktopProgress::AskForJobView() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!running_ || !bus.isConnected()) {
        channel_ = Channel::None;
        return;
    }
    channel_ = Channel::Asking;
    QDBusMessage question = QDBusMessage::createMethodCall(BusService, BusPath, BusService,
                                                           QStringLiteral("NameHasOwner"));
    question << JobService;
    const unsigned run = run_;
    Await(bus.asyncCall(question, ReplyTimeoutMs),
          [this, run](const QDBusPendingCallWatcher& answered) {
              if (run != run_) {
                  return;
              }
              const QDBusPendingReply<bool> owned = answered;
              if (finished_) {
                  channel_ = Channel::None;
              } else if (owned.isValid() && owned.value()) {
                  RequestJobView(!QGuiApplication::desktopFileName().isEmpty());
              } else {
                  AskForNotifications();
              }
          });
}

// The newer server names the program by its desktop file; the older one by its name
// and icon. Plasma 5 offers both; what offers only the older refuses the newer call.
void DesktopProgress::RequestJobView(bool newer) {
    const QString entry = QGuiApplication::desktopFileName();
    QDBusMessage request =
        JobCall(JobServerPath, newer ? NewerJobServer : JobService, QStringLiteral("requestView"));
    constexpr int capabilities = 0; // the run can be neither stopped nor paused
    if (newer) {
        // Shown at once, the delay is ours; and not kept as a finished job once it ends:
        // the end-of-run notification tells how it went.
        const QVariantMap hints{{QStringLiteral("immediate"), true},
                                {QStringLiteral("transient"), true}};
        request << entry << capabilities << hints;
    } else {
        request << QCoreApplication::applicationName() << entry << capabilities;
    }
    const unsigned run = run_;
    Await(QDBusConnection::sessionBus().asyncCall(request, ReplyTimeoutMs),
          [this, run, newer](const QDBusPendingCallWatcher& answered) {
              const QDBusPendingReply<QDBusObjectPath> view = answered;
              if (view.isValid() && run == run_) {
                  JobViewGiven(view.value().path(), newer);
              } else if (view.isValid()) {
                  // A view for a run long over would stay on screen: it ends at once.
                  jobPath_ = view.value().path();
                  jobV3_ = newer;
                  EndJobView();
              } else if (run == run_ && newer) {
                  RequestJobView(false);
              } else if (run == run_) {
                  AskForNotifications();
              }
          });
}

void DesktopProgress::JobViewGiven(const QString& path, bool newer) {
    jobPath_ = path;
    jobV3_ = newer;
    channel_ = Channel::JobView;
    sent_ = {};
    Update();
}

// Any notification server shows the counts in the body; one that reads the `value` hint
// (dunst, xfce4-notifyd, mako) draws a bar too.
void DesktopProgress::AskForNotifications() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (finished_ || !bus.isConnected()) {
        channel_ = Channel::None;
        return;
    }
    channel_ = Channel::Asking;
    const QDBusMessage question =
        QDBusMessage::createMethodCall(NotificationService, NotificationPath, NotificationService,
                                       QStringLiteral("GetCapabilities"));
    const unsigned run = run_;
    Await(bus.asyncCall(question, ReplyTimeoutMs), [this,
                                                    run](const QDBusPendingCallWatcher& answered) {
        if (run != run_) {
            return;
        }
        const QDBusPendingReply<QStringList> capabilities = answered;
        // A run that ended meanwhile needs no bar: its end-of-run notification follows.
        channel_ = capabilities.isValid() && !finished_ ? Channel::Notification : Channel::None;
        Update();
    });
}

void DesktopProgress::Update() {
    if (channel_ != Channel::JobView && channel_ != Channel::Notification) {
        return;
    }
    // The first count of a run comes before the run has counted its files.
    const bool news = latest_.files > 0 && latest_ != sent_;
    if (!news) {
        if (finished_ && channel_ == Channel::JobView) {
            EndJobView();
        }
        return;
    }
    if (channel_ == Channel::Notification && notifying_) {
        return; // its answer calls again
    }
    if (!finished_ && lastUpdate_.isValid()) {
        const auto since = std::chrono::milliseconds(lastUpdate_.elapsed());
        if (since < pacing_.interval) {
            if (!pace_.isActive()) {
                pace_.start(pacing_.interval - since);
            }
            return;
        }
    }
    pace_.stop();
    if (channel_ == Channel::JobView) {
        SendToJobView(latest_);
    } else {
        SendNotification(latest_);
    }
    sent_ = latest_;
    lastUpdate_.start();
    if (finished_ && channel_ == Channel::JobView) {
        EndJobView();
    }
}

void DesktopProgress::SendToJobView(const Counts& counts) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto done = static_cast<qulonglong>(counts.done);
    const auto files = static_cast<qulonglong>(counts.files);
    const unsigned percent = Percent(counts.done, counts.files);
    if (jobV3_) {
        QDBusMessage update = JobCall(jobPath_, NewerJobView, QStringLiteral("update"));
        const QVariantMap properties{{QStringLiteral("title"), counts.title},
                                     {QStringLiteral("totalFiles"), files},
                                     {QStringLiteral("processedFiles"), done},
                                     {QStringLiteral("percent"), percent}};
        update << properties;
        bus.send(update);
    } else {
        const QString unit = QStringLiteral("files");
        if (counts.title != sent_.title) {
            QDBusMessage title = JobCall(jobPath_, OlderJobView, QStringLiteral("setInfoMessage"));
            title << counts.title;
            bus.send(title);
        }
        if (counts.files != sent_.files) {
            QDBusMessage total = JobCall(jobPath_, OlderJobView, QStringLiteral("setTotalAmount"));
            total << files << unit;
            bus.send(total);
        }
        QDBusMessage processed =
            JobCall(jobPath_, OlderJobView, QStringLiteral("setProcessedAmount"));
        processed << done << unit;
        bus.send(processed);
        QDBusMessage share = JobCall(jobPath_, OlderJobView, QStringLiteral("setPercent"));
        share << percent;
        bus.send(share);
    }
    sentBlind_ = true;
}

void DesktopProgress::SendNotification(const Counts& counts) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString entry = QGuiApplication::desktopFileName();
    if (notification_ == nullptr) {
        notification_ = std::make_shared<ShownNotification>();
    }
    QVariantMap hints{
        {QStringLiteral("value"), static_cast<int>(Percent(counts.done, counts.files))}};
    if (!entry.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), entry);
    }
    const QString body =
        (counts.files == 1 ? QStringLiteral("%1 of %2 file") : QStringLiteral("%1 of %2 files"))
            .arg(counts.done)
            .arg(counts.files);
    QDBusMessage notify = QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                                         NotificationService, "Notify");
    // It never expires by itself: the end-of-run notification takes its place.
    constexpr int neverExpires = 0;
    notify << QCoreApplication::applicationName() << notification_->id << entry << counts.title
           << body << QStringList() << hints << neverExpires;
    const QDBusPendingCall call = bus.asyncCall(notify, ReplyTimeoutMs);
    notification_->news = call;
    notifying_ = true;
    const unsigned run = run_;
    Await(call, [this, run, shown = notification_](const QDBusPendingCallWatcher& answered) {
        const QDBusPendingReply<unsigned> number = answered;
        if (number.isValid()) {
            shown->id = number.value();
        }
        if (shown->news && shown->news->isFinished()) {
            NotificationNumber(*shown); // a later Notify's answer, heard already
        }
        if (run != run_) {
            return;
        }
        notifying_ = false;
        if (!number.isValid()) {
            channel_ = Channel::None; // a server that refuses this would refuse the next
            return;
        }
        Update();
    });
}

void DesktopProgress::EndJobView() {
    if (!jobPath_.isEmpty()) {
        QDBusMessage terminate =
            JobCall(jobPath_, jobV3_ ? NewerJobView : OlderJobView, QStringLiteral("terminate"));
        if (jobV3_) {
            terminate << 0u << QString() << QVariantMap();
        } else {
            terminate << QString();
        }
        QDBusConnection::sessionBus().send(terminate);
        sentBlind_ = true;
        jobPath_.clear();
    }
    if (channel_ == Channel::JobView) {
        channel_ = Channel::None;
    }
}

void DesktopProgress::CloseUntakenNotification() {
    const std::shared_ptr<ShownNotification> shown = std::exchange(notification_, nullptr);
    if (channel_ == Channel::Notification) {
        channel_ = Channel::None;
    }
    if (shown == nullptr) {
        return;
    }
    const unsigned id = NotificationNumber(*shown);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (id != 0 && bus.isConnected()) {
        QDBusMessage close = QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                                            NotificationService,
                                                            QStringLiteral("CloseNotification"));
        close << id;
        bus.send(close);
        sentBlind_ = true;
    }
}

void DesktopProgress::Await(const QDBusPendingCall& call,
                            std::function<void(const QDBusPendingCallWatcher&)> answered) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            answered(*done);
        },
        Qt::SingleShotConnection);
    // Only those whose answer was heard are gone: one answered but not yet heard still
    // has its part to play in Flush.
    questions_.erase(std::remove(questions_.begin(), questions_.end(), nullptr), questions_.end());
    questions_.emplace_back(watcher);
}

} // namespace corvane
