// A long run's progress as the desktops that show no launcher bar see it, on the tests'
// own session bus: Plasma's job view (the newer protocol and the older), a notification
// with a bar that becomes the end-of-run notification, that notification's button to
// open the log, and nothing at all where no service owns the names.
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "app/run_slots.h"
#include "app/wizard_slots.h"
#include "files/file_fault_seam.h"
#include "key/cipher_key.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/session_bus.h"
#include "tests/support/test_files.h"
#include "ui/qt/desktop_integration.h"
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

namespace {

using namespace std::chrono_literals;

// Run delays each open of these files by 4 ms and SetUp allows one worker, so 300 files take at
// least 1.2 seconds. That spans several of the 250 ms intervals in TestPacing, enough to see
// updates being held back.
constexpr std::size_t ManyFiles = 300;
// The id the fake gives a new notification. It must not be zero, because a zero in Notify's second
// argument means that nothing is replaced.
constexpr unsigned FirstNotification = 7;
const QString JobViewPath = QStringLiteral("/JobView/1");
// Objects are registered at all of these paths for every test. What a test switches on or off is
// the ownership of the bus names, in Serve.
const QStringList ServedPaths{QStringLiteral("/JobViewServer"), JobViewPath,
                              QStringLiteral("/org/freedesktop/Notifications")};
const QString JobService = QStringLiteral("org.kde.JobViewServer");
const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");

// At once, and then at most four updates a second.
constexpr DesktopProgressPacing TestPacing{0ms, 250ms};

struct BusCall {
    QString path;
    QString interface;
    QString member;
    QList<QVariant> arguments;
};

// Plasma's job view server and a notification server, as far as the program uses them.
// It answers on a thread of its own, as the desktop's services live in processes of
// their own.
class FakeDesktop final : public QDBusVirtualObject {
public:
    enum class Jobs { None, OlderOnly, Both };

    Jobs jobs = Jobs::None;                 // set before the names are owned
    bool actions = false;                   // shows buttons; set before the names are owned
    std::atomic<bool> holdRequests = false; // a job view server that answers only when let

    // Hands out a copy made under the lock, so a test can walk the calls while the fake's thread
    // goes on adding to the record.
    std::vector<BusCall> Calls() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    std::vector<BusCall> CallsOf(const QString& member) const {
        std::vector<BusCall> found;
        // Calls() returns a temporary copy that lives as long as the loop, so moving its elements
        // out leaves the record itself whole. The calls found keep their order of arrival.
        for (BusCall& call : Calls()) {
            if (call.member == member) {
                found.push_back(std::move(call));
            }
        }
        return found;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back(
                {message.path(), message.interface(), message.member(), message.arguments()});
        }
        const QString member = message.member();
        if (member == QLatin1String("requestView")) {
            for (int wait = 0; wait < 10000 && holdRequests; ++wait) {
                std::this_thread::sleep_for(1ms);
            }
            if (message.interface() == QLatin1String("org.kde.JobViewServerV2") &&
                jobs != Jobs::Both) {
                connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            } else {
                connection.send(
                    message.createReply(QVariant::fromValue(QDBusObjectPath(JobViewPath))));
            }
        } else if (member == QLatin1String("GetCapabilities")) {
            QStringList capabilities{QStringLiteral("body")};
            if (actions) {
                capabilities << QStringLiteral("actions");
            }
            connection.send(message.createReply(capabilities));
        } else if (member == QLatin1String("Notify")) {
            const unsigned replaces = message.arguments().value(1).toUInt();
            connection.send(message.createReply(replaces != 0 ? replaces : FirstNotification));
        } else if (message.isReplyRequired()) {
            connection.send(message.createReply());
        }
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

private:
    mutable std::mutex lock_; // guards calls_
    std::vector<BusCall> calls_;
};

// Stands in for the desktop's default handler of files: records what the program opens
// through QDesktopServices, and starts nothing.
class OpenedUrls final : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    std::vector<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

class DesktopProgressRun : public ::testing::Test {
protected:
    void SetUp() override {
        const PrivateSessionBus* bus = TestSessionBus();
        if (bus == nullptr || bus->Address().empty()) {
            // A skip here leaves connection null and the thread not started. TearDown still runs
            // after it and has to cope with both.
            GTEST_SKIP() << "no session bus of the tests' own: "
                         << (bus != nullptr ? bus->Failure() : "none set up");
        }
        address = QString::fromStdString(bus->Address());
        FlushDesktopMessages();
        // The move comes before the objects are registered, so that calls are handled on
        // desktopThread. On the test's own thread, a held requestView would block the very event
        // loop that has to finish the run and release it.
        desktop.moveToThread(&desktopThread);
        desktopThread.start();
        // A named connection, separate from the one the program uses, so the fake is a different
        // peer on the bus. Qt keeps connections by name for the whole process, which is why
        // TearDown must disconnect this one before the next test connects anew.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("fake-desktop")));
        ASSERT_TRUE(connection->isConnected());
        for (const QString& path : ServedPaths) {
            ASSERT_TRUE(connection->registerVirtualObject(path, &desktop));
        }
        RunWorkers = 1; // the runs are timed file by file
    }

    void TearDown() override {
        // Names go first, then the objects, then the connection, so nothing new is addressed to
        // the fake while it is taken down. Both names are released whether or not Serve took them;
        // releasing one that is not owned merely returns false.
        if (connection != nullptr) {
            for (const QString& name : {JobService, NotificationService}) {
                connection->unregisterService(name);
            }
            for (const QString& path : ServedPaths) {
                connection->unregisterObject(path);
            }
            connection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        }
        // The thread must have finished before the members are destroyed: destroying a running
        // QThread aborts the process, and the fake must not be handling a call while it goes. On a
        // thread that was never started, both calls return at once.
        desktopThread.quit();
        desktopThread.wait();
    }

    // Puts back the process-wide state that SetUp and Run change, for the tests that follow in the
    // same process. As a destructor it also runs after a skip or a failed assertion.
    ~DesktopProgressRun() override {
        SetFileCallObserver(nullptr);
        ResetFileFaults();
        KeySlot = 0;
        RunWorkers = workersBefore;
        std::filesystem::current_path(before);
    }

    void Serve(FakeDesktop::Jobs jobs, bool notifications, bool actions = false) {
        desktop.jobs = jobs;
        desktop.actions = actions;
        if (jobs != FakeDesktop::Jobs::None) {
            ASSERT_TRUE(connection->registerService(JobService));
        }
        if (notifications) {
            ASSERT_TRUE(connection->registerService(NotificationService));
        }
    }

    // Encrypts `count` files, each of which takes a few milliseconds to open, as on a slow
    // stick, through a backend paced by `pacing`; returns how long the run took.
    // `ended` is called once the page shows the run is over.
    std::chrono::milliseconds Run(
        std::size_t count, DesktopProgressPacing pacing,
        const std::function<void()>& ended = [] {}) {
        // The names are f0, f1 and so on. The file observer below recognises the files by that
        // leading f, so the two must change together.
        std::vector<std::string> names;
        for (std::size_t index = 0; index < count; ++index) {
            names.push_back("f" + std::to_string(index));
            test::WriteText(files / names.back(), "plain text");
        }
        // Fills the selection slots directly, so that the run page can open without the pages
        // before it. The checks are EXPECT because a function that returns a value cannot use
        // ASSERT.
        OpenFileRequest request;
        request.file = FileSelection;
        request.fileCapacity = FileSelectionSize;
        EXPECT_TRUE(FillFileSelection(request, files.Path(), names));
        NameOffset = request.nameOffset;
        std::strcpy(SelectionDirectory, files.Path().c_str());
        EXPECT_TRUE(PinSelectionFolder(SelectionDirectory));
        std::strcpy(StartDirectory, logFolder.Path().c_str());
        const std::string folder = files.Path();
        // Only opens of the files to encrypt are slowed; the log lies in another folder and does
        // not match. The folder is captured by value because the observer stays installed after
        // Run returns, until the fixture's destructor removes it.
        SetFileCallObserver([folder](FileCall call, const std::string& path) {
            if (call == FileCall::Open && path.rfind(folder + "/f", 0) == 0) {
                std::this_thread::sleep_for(4ms);
            }
        });

        QtDialogBackend backend(pacing);
        // The backend is a local object, so the previous one has to be installed again before Run
        // returns, or a pointer to a dead object would stay behind.
        DialogBackend* const previous = InstallDialogBackend(&backend);
        QElapsedTimer run;
        qint64 runMs = 0;
        WizardState = EncryptRunState;
        const std::string problems = PlayModals(
            {OnPage(EncryptRunPageId, "type the key, Encrypt",
                    [&](QWidget* w) {
                        TypeInto(w, EncryptRunTraits.keyEdit, QStringLiteral("8BADF00D"));
                        // Timed from just before the click until the finished page is handled, so
                        // the result is slightly longer than the run itself. That errs on the
                        // generous side when MostUpdates turns it into a limit.
                        run.start();
                        Click(w, EncryptRunTraits.runButton);
                    }),
             OnPage(EncryptRunPageId, "done: Cancel",
                    [&](QWidget* w) {
                        runMs = run.elapsed();
                        // Called before Cancel is clicked, while the page and the backend still
                        // exist. A test can use it to let something happen after the last file but
                        // before the dialog closes.
                        ended();
                        Click(w, CommandCancel);
                    })},
            [] { ShowDialog(ProgramModule(), EncryptRunPageId, nullptr, EncryptRunHandler); });
        EXPECT_EQ(problems, "");
        InstallDialogBackend(previous);
        return std::chrono::milliseconds(runMs); // the backend's end sends what is left
    }

    // The most updates a run of `run` may send: one an interval, the first and the last.
    static std::size_t MostUpdates(std::chrono::milliseconds run) {
        // The division drops the remainder: a run of 1300 ms gives 1300 / 250 = 5, and so at most
        // 7 updates.
        return static_cast<std::size_t>(run / TestPacing.interval) + 2;
    }

    // What the notification server tells the program of its notification `id`.
    void Signal(const QString& member, unsigned id, const QVariant& detail) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"), NotificationService, member);
        signal << id << detail;
        ASSERT_TRUE(connection->send(signal));
    }

    QString LogPath() const { return QString::fromStdString(logFolder / "EncrLog.log"); }

    const unsigned workersBefore = RunWorkers;
    std::filesystem::path before = std::filesystem::current_path();
    test::ScratchFolder files;
    test::ScratchFolder logFolder;
    QString address;
    QThread desktopThread;
    FakeDesktop desktop;
    std::unique_ptr<QDBusConnection> connection;
};

// What a job view was told, whichever protocol told it.
struct JobUpdates {
    std::vector<qulonglong> processed; // one an update
    qulonglong total = 0;
    unsigned percent = 0;
    QString title;
    bool terminatedLast = false; // the last call ended the job, as a success
};

// Folds the calls in order, each value overwriting the one before, so the result holds what the
// view showed last. Only processed keeps its history.
JobUpdates ReadJobView(const std::vector<BusCall>& calls) {
    JobUpdates seen;
    for (const BusCall& call : calls) {
        if (call.path != JobViewPath) {
            continue;
        }
        // Cleared by every call to the view and set again only by a successful terminate. An
        // update sent after terminate therefore leaves it false.
        seen.terminatedLast = false;
        const QList<QVariant>& a = call.arguments;
        if (call.member == QLatin1String("update")) {
            // A map inside a message arrives as a QDBusArgument, which qdbus_cast unpacks. A
            // property missing from an update reads as 0 or empty and overwrites the earlier
            // value, so the tests need the last update to carry all four.
            const QVariantMap properties = qdbus_cast<QVariantMap>(a.value(0));
            seen.processed.push_back(
                properties.value(QStringLiteral("processedFiles")).toULongLong());
            seen.total = properties.value(QStringLiteral("totalFiles")).toULongLong();
            seen.percent = properties.value(QStringLiteral("percent")).toUInt();
            seen.title = properties.value(QStringLiteral("title")).toString();
        } else if (call.member == QLatin1String("setProcessedAmount")) {
            EXPECT_EQ(a.value(1).toString(), "files");
            seen.processed.push_back(a.value(0).toULongLong());
        } else if (call.member == QLatin1String("setTotalAmount")) {
            EXPECT_EQ(a.value(1).toString(), "files");
            seen.total = a.value(0).toULongLong();
        } else if (call.member == QLatin1String("setPercent")) {
            seen.percent = a.value(0).toUInt();
        } else if (call.member == QLatin1String("setInfoMessage")) {
            seen.title = a.value(0).toString();
        } else if (call.member == QLatin1String("terminate")) {
            const bool newer = call.interface == QLatin1String("org.kde.JobViewV3");
            // The newer protocol ends a job with an error code and a message, the older with a
            // message alone. Success is code 0 with an empty text in the first, and an empty text
            // in the second.
            seen.terminatedLast = newer
                                      ? a.value(0).toUInt() == 0 && a.value(1).toString().isEmpty()
                                      : a.value(0).toString().isEmpty();
        } else {
            // Any other call to the view fails the test without stopping it, so a new kind of call
            // has to be added here before it can be used.
            ADD_FAILURE() << "unexpected job view call " << call.member.toStdString();
        }
    }
    return seen;
}

struct JobViewCase {
    const char* name;
    FakeDesktop::Jobs jobs;
};

// GoogleTest finds this function by its name and signature, and prints a failing case by its name
// instead of its raw bytes.
void PrintTo(const JobViewCase& param, std::ostream* out) {
    *out << param.name;
}

class JobViewProgress : public DesktopProgressRun,
                        public ::testing::WithParamInterface<JobViewCase> {};

// Plasma runs both servers: the run is a job there, and the only notification is the
// end-of-run one; a second bar would repeat the job's.
TEST_P(JobViewProgress, TheJobViewFollowsTheRunAtAFewUpdatesASecondAndEndsWithIt) {
    Serve(GetParam().jobs, true);
    const auto run = Run(ManyFiles, TestPacing);
    // The notification and the end of the job go to different objects, and the test relies on
    // neither coming first. Both must have arrived before the calls are counted.
    ASSERT_TRUE(Eventually([&] {
        return !desktop.CallsOf(QStringLiteral("Notify")).empty() &&
               ReadJobView(desktop.Calls()).terminatedLast;
    }));

    const auto requests = desktop.CallsOf(QStringLiteral("requestView"));
    const bool newer = GetParam().jobs == FakeDesktop::Jobs::Both;
    // A server with both protocols is asked once. One with only the older refuses the first
    // request and is asked again through the older interface, which makes two.
    ASSERT_EQ(requests.size(), newer ? 1u : 2u);
    EXPECT_EQ(requests.front().interface, "org.kde.JobViewServerV2");
    EXPECT_EQ(requests.front().arguments.value(0).toString(), "org.corvane.Corvane");
    const QVariantMap hints = qdbus_cast<QVariantMap>(requests.front().arguments.value(2));
    EXPECT_TRUE(hints.value(QStringLiteral("immediate")).toBool());
    EXPECT_TRUE(hints.value(QStringLiteral("transient")).toBool());
    if (!newer) {
        EXPECT_EQ(requests.back().interface, "org.kde.JobViewServer");
        EXPECT_EQ(
            requests.back().arguments,
            (QList<QVariant>{QStringLiteral("Corvane"), QStringLiteral("org.corvane.Corvane"), 0}));
    }

    const JobUpdates seen = ReadJobView(desktop.Calls());
    EXPECT_TRUE(seen.terminatedLast);
    EXPECT_EQ(seen.title, "Encrypting files");
    EXPECT_EQ(seen.total, ManyFiles);
    EXPECT_EQ(seen.percent, 100u);
    ASSERT_GE(seen.processed.size(), 2u);
    EXPECT_EQ(seen.processed.back(), ManyFiles);
    // Equal neighbours are allowed, but a count may never go back. Together with the last value of
    // 300, this lets updates be skipped but not the final one.
    EXPECT_TRUE(std::is_sorted(seen.processed.begin(), seen.processed.end()));
    EXPECT_LE(seen.processed.size(), MostUpdates(run)) << run.count() << " ms";

    const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.front().arguments.value(1).toUInt(), 0u);
    EXPECT_EQ(notifications.front().arguments.value(3).toString(), "Encryption finished");
}

INSTANTIATE_TEST_SUITE_P(Servers, JobViewProgress,
                         ::testing::Values(JobViewCase{"Plasma5", FakeDesktop::Jobs::Both},
                                           JobViewCase{"OlderProtocolOnly",
                                                       FakeDesktop::Jobs::OlderOnly}),
                         [](const auto& param) { return std::string(param.param.name); });

// dunst, xfce4-notifyd and the like: one notification, its bar and counts updated in
// place, that ends as the end-of-run notification.
TEST_F(DesktopProgressRun, OneNotificationFollowsTheRunAndBecomesItsEnd) {
    Serve(FakeDesktop::Jobs::None, true);
    const auto run = Run(ManyFiles, TestPacing);
    ASSERT_TRUE(Eventually([&] {
        const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
        return !notifications.empty() &&
               notifications.back().arguments.value(3).toString() == "Encryption finished";
    }));
    const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
    ASSERT_GE(notifications.size(), 3u);
    const std::size_t progress = notifications.size() - 1;
    EXPECT_LE(progress, MostUpdates(run)) << run.count() << " ms";
    int lastValue = -1;
    for (std::size_t index = 0; index < progress; ++index) {
        const QList<QVariant>& a = notifications[index].arguments;
        EXPECT_EQ(a.value(1).toUInt(), index == 0 ? 0u : FirstNotification) << index;
        EXPECT_EQ(a.value(3).toString(), "Encrypting files") << index;
        EXPECT_EQ(a.value(7).toInt(), 0) << "never expires by itself, " << index;
        const int value =
            qdbus_cast<QVariantMap>(a.value(6)).value(QStringLiteral("value"), -1).toInt();
        EXPECT_GE(value, lastValue) << index;
        EXPECT_LE(value, 100) << index;
        lastValue = value;
    }
    EXPECT_EQ(lastValue, 100);
    EXPECT_EQ(notifications[progress - 1].arguments.value(4).toString(), "300 of 300 files");

    const QList<QVariant>& end = notifications.back().arguments;
    EXPECT_EQ(end.value(1).toUInt(), FirstNotification) << "in the progress notification's place";
    EXPECT_EQ(end.value(4).toString(), "300 files encrypted, 0 failed.\nRun log: " + LogPath());
    // A server without buttons would show an offer as text, or not at all.
    EXPECT_EQ(end.value(5).toStringList(), QStringList());
    EXPECT_FALSE(qdbus_cast<QVariantMap>(end.value(6)).contains(QStringLiteral("value")));
    EXPECT_EQ(end.value(7).toInt(), -1);
    EXPECT_TRUE(desktop.CallsOf(QStringLiteral("CloseNotification")).empty());
}

// Where the server shows buttons, the end-of-run notification has one that opens the log
// with the desktop's default handler, while the program runs; the progress notification
// has none. Only its own button of its own notification opens anything.
TEST_F(DesktopProgressRun, TheEndOfRunNotificationOffersToOpenTheLog) {
    Serve(FakeDesktop::Jobs::None, true, true);
    OpenedUrls opened;
    Run(ManyFiles, TestPacing);
    ASSERT_TRUE(Eventually([&] {
        const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
        return !notifications.empty() &&
               notifications.back().arguments.value(3).toString() == "Encryption finished";
    }));
    const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
    ASSERT_GE(notifications.size(), 2u);
    for (std::size_t index = 0; index + 1 < notifications.size(); ++index) {
        EXPECT_EQ(notifications[index].arguments.value(5).toStringList(), QStringList()) << index;
    }
    const QList<QVariant>& end = notifications.back().arguments;
    EXPECT_EQ(end.value(1).toUInt(), FirstNotification);
    EXPECT_EQ(end.value(4).toString(), "300 files encrypted, 0 failed.\nRun log: " + LogPath());
    const QStringList actions = end.value(5).toStringList();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[1], "Open the log");
    EXPECT_TRUE(opened.urls.empty());

    // The program's page is gone, the program still runs.
    Signal(QStringLiteral("ActionInvoked"), FirstNotification + 1, actions[0]);
    Signal(QStringLiteral("ActionInvoked"), FirstNotification, QStringLiteral("default"));
    Signal(QStringLiteral("ActionInvoked"), FirstNotification, actions[0]);
    // Signals arrive in the order sent: once the last is handled, so are the others.
    ASSERT_TRUE(Eventually([&] { return !opened.urls.empty(); }));
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile(LogPath())});
}

// A run over before the delay shows no progress anywhere: its end-of-run notification
// says it all.
TEST_F(DesktopProgressRun, AShortRunShowsOnlyItsEndOfRunNotification) {
    Serve(FakeDesktop::Jobs::Both, true);
    // Five files take little more than 5 times 4 ms, and the test relies on the default delay
    // being longer than that. Both services are present, so only the pacing can keep the job view
    // away.
    Run(5, DesktopProgressPacing{});
    ASSERT_TRUE(Eventually([&] { return !desktop.CallsOf(QStringLiteral("Notify")).empty(); }));
    EXPECT_TRUE(desktop.CallsOf(QStringLiteral("requestView")).empty());
    const auto notifications = desktop.CallsOf(QStringLiteral("Notify"));
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.front().arguments.value(1).toUInt(), 0u);
    EXPECT_EQ(notifications.front().arguments.value(3).toString(), "Encryption finished");
}

// Plasma took its time to answer: the run was over before its view came. The view still
// gets the last counts and ends at once, rather than stay on screen.
TEST_F(DesktopProgressRun, AJobViewThatArrivesAfterTheRunEndsAtOnce) {
    Serve(FakeDesktop::Jobs::Both, true);
    desktop.holdRequests = true;
    // The request is held from the start and released only when the page shows the end, so the
    // reply with the view's path cannot come before the last file is done.
    Run(5, TestPacing, [&] { desktop.holdRequests = false; });
    ASSERT_TRUE(Eventually([&] { return ReadJobView(desktop.Calls()).terminatedLast; }));
    const JobUpdates seen = ReadJobView(desktop.Calls());
    // The braces make a list with one element of value 5, not five elements: exactly one update,
    // with the final count.
    EXPECT_EQ(seen.processed, std::vector<qulonglong>{5});
    EXPECT_EQ(seen.total, 5u);
    EXPECT_EQ(seen.percent, 100u);
    EXPECT_EQ(desktop.CallsOf(QStringLiteral("requestView")).size(), 1u);
}

// Where nobody owns the names, a monitor of the bus sees the program ask for them and
// send them nothing.
TEST_F(DesktopProgressRun, WithoutTheServicesNothingIsSentToThem) {
    QProcess monitor;
    // In the profile format each message is a line of fields separated by tabs, without its
    // arguments. The searches below rely on those tabs to match whole field beginnings.
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), address, QStringLiteral("--profile")});
    if (!monitor.waitForStarted()) {
        GTEST_SKIP() << "no dbus-monitor (the Debian package dbus-bin)";
    }
    QByteArray seen;
    const auto mark = [&](const QString& name) {
        const QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/mark"), QStringLiteral("org.corvane.Test"), name);
        // A started process is not yet a monitor attached to the bus, so the signal is sent again
        // until it shows up in the output. The second mark shows that the monitor's output has
        // been read past the end of the run.
        return Eventually([&] {
            connection->send(signal);
            monitor.waitForReadyRead(50);
            seen += monitor.readAll();
            return seen.contains(name.toUtf8());
        });
    };
    ASSERT_TRUE(mark(QStringLiteral("Started")));
    // 100 files at 4 ms each take at least 400 ms, longer than the zero delay and one interval, so
    // progress would be due if anyone were there to show it.
    Run(ManyFiles / 3, TestPacing);
    ASSERT_TRUE(mark(QStringLiteral("Ended")));
    monitor.terminate();
    monitor.waitForFinished();

    const QString text = QString::fromUtf8(seen);
    EXPECT_TRUE(text.contains(QStringLiteral("\tNameHasOwner"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\tGetCapabilities"))) << text.toStdString();
    for (const char* member : {"\trequestView", "\tNotify", "\tupdate", "\tsetProcessedAmount",
                               "\tterminate", "\tCloseNotification"}) {
        EXPECT_FALSE(text.contains(QLatin1String(member))) << member;
    }
    // Only the job view name is checked as a destination, since the GetCapabilities call expected
    // above is addressed to the notification service.
    EXPECT_FALSE(text.contains(JobService + QLatin1Char('\t')));
    EXPECT_TRUE(desktop.Calls().empty());
}

} // namespace

} // namespace corvane

#include "desktop_progress_test.moc"
