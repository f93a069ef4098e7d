// A run page busy in a long run, through the real window: it keeps its event loop,
// holds the user's input until the run is over, and tells the desktop how far it has got
// and how it went, on the tests' own session bus.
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

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

namespace {

using test::ReadText;
using test::ScratchFolder;
using test::WriteText;

const QString KeyText = QStringLiteral("8BADF00D");
constexpr std::uint32_t Key = 0x8BADF00D;

std::size_t LinesOf(const std::string& path) {
    const std::string text = ReadText(path).value_or("");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The encrypt page over `count` chosen files f0, f1, ... in a scratch folder, with the
// program started in another ("start & log": a name that markup would take for its own).
class BusyRun : public ::testing::Test {
protected:
    // The runs here are timed and stopped file by file: one file at a time.
    BusyRun() { RunWorkers = 1; }

    void Choose(std::size_t count) {
        std::filesystem::create_directory(logFolder);
        std::vector<std::string> names;
        for (std::size_t index = 0; index < count; ++index) {
            names.push_back("f" + std::to_string(index));
            WriteText(files / names.back(), std::string(100 + index, 'p'));
        }
        OpenFileRequest request;
        request.file = FileSelection;
        request.fileCapacity = FileSelectionSize;
        ASSERT_TRUE(FillFileSelection(request, files.Path(), names));
        NameOffset = request.nameOffset;
        std::strcpy(SelectionDirectory, files.Path().c_str());
        ASSERT_TRUE(PinSelectionFolder(SelectionDirectory)); // as a choice holds its folder
        std::strcpy(StartDirectory, logFolder.c_str());
        chosen = count;
    }

    // Plays `steps` against the encrypt page; returns the problems. The page's handler
    // hears each command into `heard`, as it begins.
    std::string Play(std::vector<ModalStep> steps) {
        WizardState = EncryptRunState;
        ModuleSlot = &ProgramModule(); // what the About box is made from
        return PlayModals(std::move(steps), [this] {
            ShowDialog(ProgramModule(), EncryptRunPageId, nullptr,
                       [this](PageHandle page, PageEvent event, int id) {
                           if (event == PageEvent::Command) {
                               heard.push_back(id);
                           }
                           EncryptRunHandler(page, event, id);
                       });
        });
    }

    static ModalStep StartRun() {
        return OnPage(EncryptRunPageId, "type the key, Encrypt", [](QWidget* w) {
            TypeInto(w, EncryptRunTraits.keyEdit, KeyText);
            Click(w, EncryptRunTraits.runButton);
        });
    }

    static ModalStep LeaveAfterRun() {
        return OnPage(EncryptRunPageId, "done: Cancel",
                      [](QWidget* w) { Click(w, CommandCancel); });
    }

    std::string LogPath() const { return logFolder + "/EncrLog.log"; }

    ~BusyRun() override {
        ResetFileFaults();
        KeySlot = 0;
        ModuleSlot = nullptr;
        RunWorkers = workersBefore;
        std::filesystem::current_path(before);
    }

    ScopedFileFaults faults;
    const unsigned workersBefore = RunWorkers;
    std::filesystem::path before = std::filesystem::current_path();
    ScratchFolder top;
    ScratchFolder files;
    std::string logFolder = top / "start & log";
    std::size_t chosen = 0;
    std::vector<int> heard;
};

// Every chosen file takes a few milliseconds to open, as on a slow stick.
void SlowDown(const std::string& folder) {
    SetFileCallObserver([folder](FileCall call, const std::string& path) {
        if (call == FileCall::Open && path.rfind(folder + "/f", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
}

TEST_F(BusyRun, ThePageThreadKeepsItsEventLoopThroughARunOf200Files) {
    Choose(200);
    SlowDown(files.Path());
    // A timer of the page's thread: the largest gap between its ticks while busy.
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 largestGap = 0;
    int busyTicks = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (ProgramBusy()) {
            ++busyTicks;
            if (last >= 0) {
                largestGap = std::max(largestGap, now - last);
            }
        }
        last = now;
    });
    ticks.start();
    EXPECT_EQ(Play({StartRun(), LeaveAfterRun()}), "");
    ticks.stop();
    EXPECT_EQ(LinesOf(LogPath()), 200u);
    // 200 files of at least 4 ms each: a run of nearly a second, ticking all along.
    EXPECT_GE(busyTicks, 20);
    EXPECT_LT(largestGap, 100) << "ms between two ticks";
    RecordProperty("largest_gap_ms", static_cast<int>(largestGap));
    RecordProperty("busy_ticks", busyTicks);
}

// A screen reader's press: the button's accessible action, which clicks the button a
// moment later with no input event at all.
void PressByScreenReader(QWidget* window, int id) {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Control(window, id));
    if (button == nullptr || button->actionInterface() == nullptr) {
        ReportProblem("no accessible action for control " + std::to_string(id));
        return;
    }
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// A click made by a call, as a shortcut or another program's automation makes it.
void ClickByCall(QWidget* window, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(window, id))) {
        button->click();
    }
}

constexpr int RunButton = EncryptRunTraits.runButton;
constexpr int FirstScreen = EncryptRunTraits.firstScreen;
constexpr int About = EncryptRunTraits.about;

// What the user does while the run goes on, the commands the page's handler hears after
// the run's own, and the page it leads to; with `aboutBox`, the About box opens on the way
// and is closed with OK.
struct LeaveCase {
    const char* name;
    void (*leave)(QWidget* page);
    std::vector<int> heard;
    std::int32_t state;
    bool aboutBox = false;
};

class InputDuringRun : public BusyRun, public ::testing::WithParamInterface<LeaveCase> {};

// The run stops at the 100th file until the user has acted; what the user did takes
// effect once the run has ended, with the log complete and the page in its done state.
TEST_P(InputDuringRun, LeavingDuringTheRunTakesEffectOnceTheRunIsOver) {
    Choose(200);
    const std::string gate = files / "f100";
    std::atomic<bool> reached = false;
    std::atomic<bool> released = false;
    SetFileCallObserver([&](FileCall call, const std::string& path) {
        if (call != FileCall::Open || path != gate) {
            return;
        }
        reached = true;
        for (int wait = 0; wait < 20000 && !released; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::size_t linesAtEnd = 0;
    bool doneAtEnd = false;
    CipherKey keyAtEnd = 1;
    std::vector<ModalStep> steps{
        StartRun(), WhileBusy(
                        EncryptRunPageId, "leave mid-run", [&] { return reached.load(); },
                        [&](QWidget* w) {
                            auto* page = qobject_cast<QDialog*>(w);
                            QObject::connect(page, &QDialog::finished, [&, w] {
                                linesAtEnd = LinesOf(LogPath());
                                keyAtEnd = KeySlot;
                                doneAtEnd = Control(w, FirstScreen)->isEnabled();
                            });
                            GetParam().leave(w);
                            // Long enough for a screen reader's press to have clicked.
                            QTest::qWait(250);
                            // No handler has heard of it yet.
                            EXPECT_EQ(heard, std::vector<int>{RunButton});
                            EXPECT_EQ(WizardState, EncryptRunState);
                            EXPECT_TRUE(w->isVisible());
                            EXPECT_EQ(QApplication::activeModalWidget(), w);
                            // The files from the held one on are not done; the lines of those
                            // before it may wait for their group.
                            EXPECT_LE(LinesOf(LogPath()), 100u);
                            released = true;
                        })};
    if (GetParam().aboutBox) {
        steps.push_back(OnPage(AboutBoxId, "About: OK", [](QWidget* w) { Click(w, CommandOk); }));
    }
    const std::string problems = Play(std::move(steps));
    EXPECT_EQ(problems, "");
    std::vector<int> expected{RunButton};
    expected.insert(expected.end(), GetParam().heard.begin(), GetParam().heard.end());
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(WizardState, GetParam().state);
    EXPECT_EQ(linesAtEnd, 200u);
    EXPECT_TRUE(doneAtEnd);
    EXPECT_EQ(keyAtEnd, 0u);
    EXPECT_EQ(ReadText(files / "f199"), test::Transformed(std::string(299, 'p'), Key));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, InputDuringRun,
    ::testing::Values(
        LeaveCase{"CancelClicked",
                  [](QWidget* w) { Click(w, CommandCancel); },
                  {CommandCancel},
                  NoPageState},
        // As the window system delivers a click: to the window, at a point of it.
        LeaveCase{"CancelClickedOnTheWindow",
                  [](QWidget* w) {
                      const QWidget* cancel = Control(w, CommandCancel);
                      QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                                        cancel->mapTo(w, cancel->rect().center()));
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"CloseRequested",
                  [](QWidget* w) { w->windowHandle()->close(); },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EscapePressed",
                  [](QWidget* w) { PressKey(w, Qt::Key_Escape); },
                  {CommandCancel},
                  NoPageState},
        // Enter finds the page as the run left it: First Screen, the default, enabled.
        LeaveCase{"EnterPressed",
                  [](QWidget* w) { PressKey(w, Qt::Key_Return); },
                  {FirstScreen},
                  MainMenuState},
        // A request to end the program, held behind other input, still ends it.
        LeaveCase{"EnterThenEscape",
                  [](QWidget* w) {
                      PressKey(w, Qt::Key_Return);
                      PressKey(w, Qt::Key_Escape);
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EnterThenCancel",
                  [](QWidget* w) {
                      PressKey(w, Qt::Key_Return);
                      Click(w, CommandCancel);
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EnterThenClose",
                  [](QWidget* w) {
                      PressKey(w, Qt::Key_Return);
                      w->windowHandle()->close();
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EncryptThenCancel",
                  [](QWidget* w) {
                      Click(w, RunButton);
                      Click(w, CommandCancel);
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EncryptThenCancelOnTheWindow",
                  [](QWidget* w) {
                      for (const int id : {RunButton, CommandCancel}) {
                          const QWidget* button = Control(w, id);
                          QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                                            button->mapTo(w, button->rect().center()));
                      }
                  },
                  {CommandCancel},
                  NoPageState},
        // Clicks by the window at two places: each reaches the button under its own
        // point (Encrypt, disabled by then, takes none).
        LeaveCase{"EncryptThenFirstScreenOnTheWindow",
                  [](QWidget* w) {
                      for (const int id : {RunButton, FirstScreen}) {
                          const QWidget* button = Control(w, id);
                          QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                                            button->mapTo(w, button->rect().center()));
                      }
                  },
                  {FirstScreen},
                  MainMenuState},
        LeaveCase{"EncryptThenClose",
                  [](QWidget* w) {
                      Click(w, RunButton);
                      w->windowHandle()->close();
                  },
                  {CommandCancel},
                  NoPageState},
        // Presses that come by no input event wait all the same: Cancel's handler would
        // let the chosen folder go under the run, Encrypt's start a second run.
        LeaveCase{"CancelByAScreenReader",
                  [](QWidget* w) { PressByScreenReader(w, CommandCancel); },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EncryptThenCancelByAScreenReader",
                  [](QWidget* w) {
                      PressByScreenReader(w, RunButton);
                      PressByScreenReader(w, CommandCancel);
                  },
                  {CommandCancel},
                  NoPageState},
        LeaveCase{"EncryptThenCancelByCalls",
                  [](QWidget* w) {
                      ClickByCall(w, RunButton);
                      ClickByCall(w, CommandCancel);
                  },
                  {CommandCancel},
                  NoPageState},
        // Commands and input come in the order they were made: About first, whose box
        // opens and closes, then First Screen (had it come first, About would never open).
        LeaveCase{"AboutByAScreenReaderThenFirstScreenOnTheWindow",
                  [](QWidget* w) {
                      PressByScreenReader(w, About);
                      QTest::qWait(250);
                      const QWidget* button = Control(w, FirstScreen);
                      QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                                        button->mapTo(w, button->rect().center()));
                  },
                  {About, FirstScreen},
                  MainMenuState,
                  true},
        LeaveCase{"AboutByCallThenEnter",
                  [](QWidget* w) {
                      ClickByCall(w, About);
                      PressKey(w, Qt::Key_Return);
                  },
                  {About, FirstScreen},
                  MainMenuState,
                  true}),
    [](const auto& param) { return std::string(param.param.name); });

// What the desktop hears on the bus: the launcher entry's signals and the notification,
// which a stand-in notification service answers. It lives on a thread of its own, as a
// desktop's services live in processes of their own.
class DesktopListener final : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Update {
        QString path;
        QString application;
        double progress;
        bool visible;
    };

    // What the listener's thread wrote last is seen here through the lock: the thread's
    // end is in Qt, which the thread sanitizer does not follow.
    ~DesktopListener() override { const std::lock_guard<std::mutex> hold(lock_); }

    std::vector<Update> Updates() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return updates_;
    }
    std::vector<QList<QVariant>> Notifications() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return notifications_;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            for (int wait = 0; wait < 10000 && holdAnswers; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            connection.send(message.createReply(
                QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                notifications_.push_back(message.arguments());
            }
            connection.send(message.createReply(1u));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    std::atomic<bool> holdAnswers = false; // a service that answers only when let
public slots:
    void Record(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.value(1));
        const std::lock_guard<std::mutex> hold(lock_);
        updates_.push_back(Update{message.path(), arguments.value(0).toString(),
                                  properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                                  properties.value(QStringLiteral("progress-visible")).toBool()});
    }

private:
    mutable std::mutex lock_;
    std::vector<Update> updates_;
    std::vector<QList<QVariant>> notifications_;
};

class DesktopSigns : public BusyRun {
protected:
    void SetUp() override {
        const PrivateSessionBus* bus = TestSessionBus();
        if (bus == nullptr || bus->Address().empty()) {
            GTEST_SKIP() << "no session bus of the tests' own: "
                         << (bus != nullptr ? bus->Failure() : "none set up");
        }
        // Whatever an earlier test of this process left on its way is out of the way.
        FlushDesktopMessages();
        listener.moveToThread(&listenerThread);
        listenerThread.start();
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus->Address()), QStringLiteral("desktop-listener")));
        ASSERT_TRUE(connection->isConnected());
        ASSERT_TRUE(connection->connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                        QStringLiteral("Update"), &listener,
                                        SLOT(Record(QDBusMessage))));
    }

    void TearDown() override {
        if (connection != nullptr) {
            connection->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            connection->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            connection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("desktop-listener"));
        }
        listenerThread.quit();
        listenerThread.wait();
    }

    void ServeNotifications() {
        ASSERT_TRUE(connection->registerVirtualObject(
            QStringLiteral("/org/freedesktop/Notifications"), &listener));
        ASSERT_TRUE(connection->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    QThread listenerThread;
    DesktopListener listener;
    std::unique_ptr<QDBusConnection> connection;
};

TEST_F(DesktopSigns, TheLauncherEntryRisesFromNothingToAllAndThenGoes) {
    Choose(100);
    SlowDown(files.Path());
    QElapsedTimer run;
    qint64 runMs = 0;
    EXPECT_EQ(Play({OnPage(EncryptRunPageId, "type the key, Encrypt",
                           [&](QWidget* w) {
                               TypeInto(w, EncryptRunTraits.keyEdit, KeyText);
                               run.start();
                               Click(w, EncryptRunTraits.runButton);
                           }),
                    OnPage(EncryptRunPageId, "done: Cancel",
                           [&](QWidget* w) {
                               runMs = run.elapsed();
                               Click(w, CommandCancel);
                           })}),
              "");
    ASSERT_TRUE(Eventually([&] {
        const auto updates = listener.Updates();
        return !updates.empty() && !updates.back().visible;
    }));
    const auto updates = listener.Updates();
    ASSERT_GE(updates.size(), 3u);
    EXPECT_EQ(updates.front().progress, 0.0);
    for (std::size_t index = 0; index < updates.size(); ++index) {
        EXPECT_EQ(updates[index].application, "application://org.corvane.Corvane.desktop");
        EXPECT_EQ(updates[index].path, "/org/corvane/Corvane");
        EXPECT_EQ(updates[index].visible, index + 1 < updates.size()) << index;
        if (index > 0) {
            EXPECT_GE(updates[index].progress, updates[index - 1].progress) << index;
        }
    }
    EXPECT_EQ(updates[updates.size() - 2].progress, 1.0);
    // Not one signal a file: at most 20 a second, and a few at the ends.
    EXPECT_LE(static_cast<qint64>(updates.size()), runMs / 50 + 5) << runMs << " ms";
}

TEST_F(DesktopSigns, TheNotificationTellsTheCountsAndTheLog) {
    ServeNotifications();
    Choose(20);
    ArmFileFault({FileCall::Read, 1, EIO, "/f7"});
    EXPECT_EQ(Play({StartRun(), LeaveAfterRun()}), "");
    ASSERT_TRUE(Eventually([&] { return !listener.Notifications().empty(); }));
    ASSERT_EQ(listener.Notifications().size(), 1u);
    const QList<QVariant> notify = listener.Notifications().front();
    ASSERT_EQ(notify.size(), 8);
    EXPECT_EQ(notify[0].toString(), "Corvane");
    EXPECT_EQ(notify[2].toString(), "org.corvane.Corvane");
    EXPECT_EQ(notify[3].toString(), "Encryption finished");
    // The server reads markup: the '&' of the folder's name comes escaped.
    QString folder = QString::fromStdString(logFolder);
    folder.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    EXPECT_EQ(notify[4].toString(),
              "19 files encrypted, 1 failed.\nRun log: " + folder + "/EncrLog.log");
    EXPECT_EQ(notify[5].toStringList(), QStringList()) << "a server without buttons";
    EXPECT_EQ(qdbus_cast<QVariantMap>(notify[6]).value(QStringLiteral("desktop-entry")),
              "org.corvane.Corvane");
    // What the program does as it ends sends nothing twice.
    FlushDesktopMessages();
    EXPECT_EQ(listener.Notifications().size(), 1u);
}

// Cancel pressed during the run ends the program right after it: what the program does
// last, once its page loop is over, still gets the notification out.
TEST_F(DesktopSigns, TheNotificationOfARunLeftDuringItGoesOutBeforeTheProgramEnds) {
    ServeNotifications();
    listener.holdAnswers = true; // until the page has ended
    Choose(20);
    SlowDown(files.Path());
    EXPECT_EQ(Play({StartRun(), WhileBusy(
                                    EncryptRunPageId, "Cancel mid-run", [] { return true; },
                                    [](QWidget* w) { Click(w, CommandCancel); })}),
              "");
    EXPECT_EQ(WizardState, NoPageState);
    listener.holdAnswers = false;
    FlushDesktopMessages();
    // Nothing of this thread has run since: the service has it all the same.
    ASSERT_EQ(listener.Notifications().size(), 1u);
    EXPECT_EQ(listener.Notifications().front()[3].toString(), "Encryption finished");
}

TEST_F(DesktopSigns, WithoutANotificationServiceTheRunEndsAsEver) {
    Choose(3);
    EXPECT_EQ(Play({StartRun(), LeaveAfterRun()}), "");
    EXPECT_EQ(LinesOf(LogPath()), 3u);
    EXPECT_TRUE(Eventually([&] { return !listener.Updates().empty(); }));
    EXPECT_TRUE(listener.Notifications().empty());
}

} // namespace

} // namespace corvane

#include "busy_run_test.moc"
