#include "platform/dialogs/qt/desktop_integration.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Long enough for a service that is started on demand, short enough not to hold up the
// program's end for long when one hangs.
constexpr int ReplyTimeoutMs = 2000;

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationPath = QStringLiteral("/org/freedesktop/Notifications");

// What is still on its way to the bus, for FlushDesktopMessages.
struct Outgoing {
    std::vector<QPointer<QDBusPendingCallWatcher>> questions;
    std::vector<QDBusPendingCall> notifications;
    bool launcherSignals = false;
};

Outgoing& Sent() {
    static Outgoing outgoing;
    return outgoing;
}

// "org.corvane.Corvane" gives "/org/corvane/Corvane": letters, digits and '_' only.
QString ObjectPathOf(const QString& id) {
    QString path;
    for (const QString& part : id.split(QLatin1Char('.'))) {
        QString element;
        for (const QChar c : part) {
            element += c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'))
                           ? c
                           : QLatin1Char('_');
        }
        path += QLatin1Char('/') + (element.isEmpty() ? QStringLiteral("_") : element);
    }
    return path;
}

void Notify(const QDBusConnection& bus, const QString& summary, const QString& body, bool markup,
            const std::shared_ptr<ShownNotification>& replaced) {
    const QString id = QGuiApplication::desktopFileName();
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                                       NotificationService, "Notify");
    QVariantMap hints;
    if (!id.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), id);
    }
    // A server that reads markup would take a '<' or '&' of a path for its own.
    const unsigned replaces = replaced != nullptr ? NotificationNumber(*replaced) : 0u;
    call << QCoreApplication::applicationName() << replaces << id << summary
         << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << -1;
    auto& pending = Sent().notifications;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const QDBusPendingCall& each) { return each.isFinished(); }),
                  pending.end());
    pending.push_back(bus.asyncCall(call, ReplyTimeoutMs));
}

} // namespace

void PublishLauncherProgress(double share, bool visible) {
    const QString id = QGuiApplication::desktopFileName();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (id.isEmpty() || !bus.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPathOf(id), QStringLiteral("com.canonical.Unity.LauncherEntry"), "Update");
    const QVariantMap properties{{QStringLiteral("progress"), std::clamp(share, 0.0, 1.0)},
                                 {QStringLiteral("progress-visible"), visible}};
    signal << QStringLiteral("application://%1.desktop").arg(id) << properties;
    if (bus.send(signal)) {
        Sent().launcherSignals = true;
    }
}

unsigned NotificationNumber(ShownNotification& shown) {
    if (shown.news) {
        shown.news->waitForFinished();
        const QDBusPendingReply<unsigned> answer = *shown.news;
        if (answer.isValid()) {
            shown.id = answer.value();
        }
        shown.news.reset();
    }
    return shown.id;
}

void SendDesktopNotification(const QString& summary, const QString& body,
                             std::shared_ptr<ShownNotification> replaced) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Asked first: whether the server reads markup in the body. No answer, no server.
    const QDBusMessage question = QDBusMessage::createMethodCall(
        NotificationService, NotificationPath, NotificationService, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question, ReplyTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [bus, summary, body, replaced](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const QDBusPendingReply<QStringList> reply = *answered;
            if (reply.isError()) {
                return;
            }
            Notify(bus, summary, body, reply.value().contains(QStringLiteral("body-markup")),
                   replaced);
        },
        Qt::SingleShotConnection);
    Sent().questions.emplace_back(watcher);
}

void FlushDesktopMessages() {
    Outgoing& sent = Sent();
    // An answered question sends its notification from here; one answered already may
    // not have been heard yet, and is heard now.
    for (const QPointer<QDBusPendingCallWatcher>& watcher : std::exchange(sent.questions, {})) {
        if (watcher != nullptr) {
            watcher->waitForFinished();
        }
    }
    for (QDBusPendingCall& notification : std::exchange(sent.notifications, {})) {
        notification.waitForFinished();
    }
    // Signals have no answer, but the bus answers in order: once it has answered a later
    // call, the signals are through.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (std::exchange(sent.launcherSignals, false) && bus.isConnected()) {
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"),
                                                QStringLiteral("Ping")),
                 QDBus::Block, ReplyTimeoutMs);
    }
}

} // namespace corvane
