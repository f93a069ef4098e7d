#include "tests/gui/modal_driver.h"

#include "ui/dialog_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace corvane {

namespace {

void FocusWindowChanged(QWindow* window) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    QWindowSystemInterface::handleFocusWindowChanged(window, Qt::ActiveWindowFocusReason);
#else
    QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
#endif
}

// Tells Qt that `window` has the keyboard, as a compositor does. Qt drops a change to the
// window that has the focus already, and once a dialog has closed it may keep its parent
// as the focus window with no active widget: the focus goes away first.
void HandKeyboardTo(QWindow* window) {
    if (QGuiApplication::focusWindow() == window) {
        FocusWindowChanged(nullptr);
    }
    FocusWindowChanged(window);
}

// Points to the problem list of the innermost PlayModals, or is null when none is running. It is
// returned by reference so that PlayModals can swap in its own list and later put the outer one
// back.
std::vector<std::string>*& Problems() {
    static std::vector<std::string>* problems = nullptr;
    return problems;
}

std::string Describe(const QWidget* widget) {
    if (widget == nullptr) {
        return "no modal window";
    }
    return (widget->objectName() + " \"" + widget->windowTitle() + "\"").toStdString();
}

} // namespace

// A page is recognised by its object name alone, so templateId 12 fits only a modal window named
// "page-12". The name is captured by value because the step outlives this call.
ModalStep OnPage(int templateId, std::string what, std::function<void(QWidget*)> act) {
    const QString name = QStringLiteral("page-%1").arg(templateId);
    return {std::move(what), [name](QWidget* modal) { return modal->objectName() == name; },
            std::move(act)};
}

// The 20 ms is a cap on each round of events, not a pause. `done` is called many times, and once
// more at the end, so it must bear repeating, and the result reflects the state after the last
// events.
bool Eventually(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

bool ProgramBusy() {
    // The override cursor is null while nothing has set one; a different override shape does not
    // count as busy either.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

ModalStep WhileBusy(int templateId, std::string what, std::function<bool()> ready,
                    std::function<void(QWidget*)> act) {
    ModalStep step = OnPage(templateId, std::move(what), std::move(act));
    // The old test is copied into `onPage` before the assignment replaces it, so the new one does
    // not call itself. The page is checked first, and `ready` is not asked while another window is
    // up.
    step.ready = [onPage = step.ready, ready = std::move(ready)](QWidget* modal) {
        return onPage(modal) && ready();
    };
    step.whileBusy = true;
    return step;
}

ModalStep OnMessageBox(const QString& caption, std::string what,
                       std::function<void(QWidget*)> act) {
    return {std::move(what),
            [caption](QWidget* modal) {
                return qobject_cast<QMessageBox*>(modal) != nullptr &&
                       modal->windowTitle() == caption;
            },
            std::move(act)};
}

ModalStep OnFileDialog(std::string what, std::function<void(QWidget*)> act) {
    return {std::move(what),
            [](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
            std::move(act)};
}

void ReportProblem(const std::string& problem) {
    // With no PlayModals running the problem is dropped.
    if (Problems() != nullptr) {
        Problems()->push_back(problem);
    }
}

std::string PlayModals(std::vector<ModalStep> steps, const std::function<void()>& body,
                       int stepTimeoutMs) {
    std::vector<std::string> problems;
    std::vector<std::string>* outer = std::exchange(Problems(), &problems);
    std::size_t next = 0;
    bool actPending = false;
    bool rescuing = false;
    QElapsedTimer waited;
    waited.start();

    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (rescuing) {
            if (modal != nullptr) {
                modal->close();
            }
            return;
        }
        if (actPending) {
            return;
        }
        if (next == steps.size()) {
            // A window that no step is for would keep `body` from ever returning.
            if (modal != nullptr && waited.elapsed() > stepTimeoutMs) {
                problems.push_back("no step for: " + Describe(modal));
                rescuing = true;
            }
            return;
        }
        // The user acts on a window once it is shown and has the keyboard. On Wayland the
        // compositor hands the keyboard over when the user clicks into a window; a headless
        // compositor has no seat to do it with, so the driver tells Qt what the compositor
        // would (activateWindow() only asks the compositor, which never answers).
        if (modal != nullptr && modal->isVisible() && !modal->isActiveWindow() &&
            QGuiApplication::platformName() == QLatin1String("wayland")) {
            HandKeyboardTo(modal->windowHandle());
        }
        if (modal != nullptr && modal->isVisible() && modal->isActiveWindow() &&
            steps[next].whileBusy == ProgramBusy() && steps[next].ready(modal)) {
            actPending = true;
            const QPointer<QWidget> target(modal);
            std::function<void(QWidget*)> act = steps[next].act;
            const bool whileBusy = steps[next].whileBusy;
            ++next;
            // From the event loop, not from this timer: an act may run a modal loop. A run
            // may have begun in between, and its loop is the one that gets here: then the
            // step waits again.
            QTimer::singleShot(0, modal, [&actPending, &next, target, act, whileBusy] {
                actPending = false;
                if (target == nullptr) {
                    return;
                }
                if (ProgramBusy() != whileBusy || QApplication::activeModalWidget() != target) {
                    --next;
                    return;
                }
                act(target);
            });
            waited.restart();
            return;
        }
        if (waited.elapsed() > stepTimeoutMs) {
            problems.push_back("timed out waiting for: " + steps[next].what + " (showing " +
                               Describe(modal) + ")");
            rescuing = true;
        }
    });
    poll.start();
    body();
    poll.stop();

    if (!rescuing && next < steps.size()) {
        problems.push_back("never played: " + steps[next].what);
    }
    Problems() = outer;
    std::string report;
    for (const std::string& problem : problems) {
        report += problem + "\n";
    }
    return report;
}

// Looks through all descendants for the object name, such as "control-7" for id 7. The null result
// still reaches the caller, who must check it; ClickWidget does so for Click.
QWidget* Control(QWidget* window, int id) {
    auto* control = window->findChild<QWidget*>(QStringLiteral("control-%1").arg(id));
    if (control == nullptr) {
        ReportProblem("no control " + std::to_string(id) + " on " + Describe(window));
    }
    return control;
}

void ClickWidget(QWidget* widget) {
    if (widget != nullptr) {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
}

void Click(QWidget* window, int id) {
    ClickWidget(Control(window, id));
}

void ClickMessageButton(QWidget* box, int answer) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (messageBox == nullptr) {
        ReportProblem("not a message box: " + Describe(box));
        return;
    }
    // Any answer other than AnswerYes or AnswerNo is taken as OK.
    const QMessageBox::StandardButton button = answer == AnswerYes  ? QMessageBox::Yes
                                               : answer == AnswerNo ? QMessageBox::No
                                                                    : QMessageBox::Ok;
    QAbstractButton* pressed = messageBox->button(button);
    if (pressed == nullptr) {
        ReportProblem("no such button on " + Describe(box));
        return;
    }
    ClickWidget(pressed);
}

void TypeInto(QWidget* window, int id, const QString& text) {
    if (QWidget* control = Control(window, id)) {
        QTest::keyClicks(control, text);
    }
}

void PressKey(QWidget* window, Qt::Key key) {
    // The window itself gets the key when none of its widgets holds the focus.
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(target, key);
}

void EnterFileName(QWidget* fileDialog, const QString& text) {
    auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameField == nullptr) {
        ReportProblem("the file dialog has no name field");
        return;
    }
    nameField->setFocus();
    // Emptied first, or the typed text would be added to a name already there.
    nameField->clear();
    // Key by key: the dialog selects in its list what the name field names as it goes.
    QTest::keyClicks(nameField, text);
    QTest::keyClick(nameField, Qt::Key_Return);
}

bool FileDialogLists(QWidget* fileDialog, const QStringList& names) {
    auto* dialog = qobject_cast<QFileDialog*>(fileDialog);
    auto* model = fileDialog->findChild<QFileSystemModel*>();
    if (dialog == nullptr || model == nullptr) {
        return false;
    }
    const QString folder = dialog->directory().absolutePath();
    // The dialog hides the names that start with a dot.
    const auto entries = std::count_if(std::filesystem::directory_iterator(folder.toStdString()),
                                       std::filesystem::directory_iterator(),
                                       [](const std::filesystem::directory_entry& entry) {
                                           return entry.path().filename().string().front() != '.';
                                       });
    // The model fills in the background, so its row count is compared with the folder on disk.
    // With letter.txt, notes.txt and .cache there, two entries count, and the answer stays false
    // until the model has two rows.
    return model->rowCount(model->index(folder)) == entries &&
           std::all_of(names.begin(), names.end(),
                       [&](const QString& name) { return QFileInfo::exists(folder + "/" + name); });
}

void SelectInFileList(QWidget* fileDialog, const QStringList& names, bool sortAgain) {
    auto* dialog = qobject_cast<QFileDialog*>(fileDialog);
    auto* list = fileDialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = fileDialog->findChild<QFileSystemModel*>();
    auto* buttons = fileDialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (dialog == nullptr || list == nullptr || model == nullptr || buttons == nullptr) {
        ReportProblem("not a file dialog with a list: " + Describe(fileDialog));
        return;
    }
    const QString folder = dialog->directory().absolutePath();
    // The first click is plain and replaces whatever was selected; later ones hold Ctrl and add to
    // it. The names must differ, since a Ctrl-click on a selected row takes it out again.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const QString& name : names) {
        const QModelIndex index = model->index(folder + "/" + name);
        if (!index.isValid()) {
            ReportProblem("the file dialog does not list " + name.toStdString());
            return;
        }
        // A row outside the visible part has no point in the viewport to click, so it is scrolled
        // into view first.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualRect(index).center());
        modifiers = Qt::ControlModifier;
    }
    if (sortAgain) {
        // The last click's selection joins the rest first, as any later selecting does;
        // a sort keeps its order only when it changes the sort, hence the two.
        list->selectionModel()->select(QItemSelection(), QItemSelectionModel::Select);
        model->sort(0, Qt::DescendingOrder);
        model->sort(0, Qt::AscendingOrder);
    }
    ClickWidget(buttons->button(QDialogButtonBox::Open));
}

QString MessageText(QWidget* box) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    return messageBox != nullptr ? messageBox->text() : QString();
}

Qt::DropAction DropOn(QWidget* window, int id, const QList<QUrl>& urls) {
    QWidget* target = Control(window, id);
    QWindow* handle = window->windowHandle();
    if (target == nullptr || handle == nullptr) {
        return Qt::IgnoreAction;
    }
    // Can live on the stack because sendEvent delivers each event before it returns.
    QMimeData data;
    data.setUrls(urls);
    // The events go to the whole window, so the control's centre is given in the window's
    // coordinates.
    const QPoint at = target->mapTo(window, target->rect().center());
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    // Through the window, which finds the widget under the pointer that takes drops.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    // A refused drag ends with a leave event and no drop, as when the pointer moves away.
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace corvane
