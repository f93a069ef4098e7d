#include "ui/qt/desktop_integration.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QUrl>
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
const QString OpenAction = QStringLiteral("open-file");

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

// The notifications on screen that offer a file, heard from the server: a press of the
// button opens the file, a notification closed offers nothing more. Lives as long as the
// application, and so only while the program runs.
class FileOffers final : public QObject {
    Q_OBJECT
public:
    // Listens before the first offer goes out, so that no press is missed.
    static FileOffers& Listening(QDBusConnection bus) {
        static QPointer<FileOffers> offers;
        if (offers == nullptr) {
            offers = new FileOffers(QCoreApplication::instance());
            bus.connect(NotificationService, NotificationPath, NotificationService,
                        QStringLiteral("ActionInvoked"), offers, SLOT(Invoked(uint, QString)));
            bus.connect(NotificationService, NotificationPath, NotificationService,
                        QStringLiteral("NotificationClosed"), offers, SLOT(Closed(uint, uint)));
        }
        return *offers;
    }

    // `notify` answers with the notification's number.
    void Add(const QDBusPendingCall& notify, const QString& path) {
        offers_.push_back(Offer{{0, notify}, path});
    }

private slots:
    void Invoked(uint id, const QString& action) {
        if (action != OpenAction) {
            return;
        }
        // The latest first: a server may give a closed notification's number again.
        for (auto offer = offers_.rbegin(); offer != offers_.rend(); ++offer) {
            if (NotificationNumber(offer->shown) == id) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(offer->path));
                return;
            }
        }
    }

    void Closed(uint id, uint /*reason*/) {
        for (Offer& offer : offers_) {
            NotificationNumber(offer.shown);
        }
        offers_.erase(std::remove_if(offers_.begin(), offers_.end(),
                                     [id](const Offer& offer) { return offer.shown.id == id; }),
                      offers_.end());
    }

private:
    using QObject::QObject;

    struct Offer {
        ShownNotification shown;
        QString path;
    };
    std::vector<Offer> offers_;
};

void Notify(const QDBusConnection& bus, const QString& summary, const QString& body,
            const QStringList& capabilities, const NotificationOffer& offer,
            const std::shared_ptr<ShownNotification>& replaced) {
    const QString id = QGuiApplication::desktopFileName();
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationService, NotificationPath,
                                                       NotificationService, "Notify");
    QVariantMap hints;
    if (!id.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), id);
    }
    // A server that reads markup would take a '<' or '&' of a path for its own.
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    // A server without buttons would show the label as text, or nothing at all.
    const bool offered = !offer.path.isEmpty() && capabilities.contains(QStringLiteral("actions"));
    const QStringList actions = offered ? QStringList{OpenAction, offer.label} : QStringList();
    const unsigned replaces = replaced != nullptr ? NotificationNumber(*replaced) : 0u;
    call << QCoreApplication::applicationName() << replaces << id << summary
         << (markup ? body.toHtmlEscaped() : body) << actions << hints << -1;
    auto& pending = Sent().notifications;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const QDBusPendingCall& each) { return each.isFinished(); }),
                  pending.end());
    FileOffers* const offers = offered ? &FileOffers::Listening(bus) : nullptr;
    pending.push_back(bus.asyncCall(call, ReplyTimeoutMs));
    if (offers != nullptr) {
        offers->Add(pending.back(), offer.path);
    }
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
                             std::shared_ptr<ShownNotification> replaced, NotificationOffer offer) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Asked first: whether the server reads markup in the body and shows actions. No
    // answer, no server.
    const QDBusMessage question = QDBusMessage::createMethodCall(
        NotificationService, NotificationPath, NotificationService, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question, ReplyTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [bus, summary, body, replaced, offer](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            const QDBusPendingReply<QStringList> reply = *answered;
            if (reply.isError()) {
                return;
            }
            Notify(bus, summary, body, reply.value(), offer, replaced);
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

#include "desktop_integration.moc"
