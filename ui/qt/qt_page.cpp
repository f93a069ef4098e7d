#include "ui/qt/qt_page.h"

#include "ui/qt/qt_activation.h"
#include "ui/qt/qt_announcement.h"
#include "ui/qt/qt_frame_flags.h"
#include "ui/qt/qt_page_controls.h"
#include "ui/qt/qt_page_drops.h"
#include "ui/qt/qt_page_keys.h"
#include "ui/qt/qt_page_layout.h"
#include "ui/qt/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace corvane::qt {

QtPage::QtPage(QtPage* owner, const ModuleInstance& module, const DialogTemplate& dialog,
               PageHandler handler)
    : QDialog(owner), dialog_(dialog), handler_(handler) {
    setObjectName(QStringLiteral("page-%1").arg(dialog.id));
    setWindowTitle(FromSingleByte(dialog.caption));
    controls_ = BuildControls(
        this, module, dialog, [this](int id) { Dispatch(PageEvent::Command, id); }, this);
    client_ = LayControls(controls_, dialog, module, font(), devicePixelRatioF());
}

void QtPage::End(int result) {
    ended_ = true;
    result_ = result;
    if (depth_ == 0) {
        Finish();
    }
}

void QtPage::SetChecked(int id, bool checked) {
    SetButtonChecked(Control(id), checked);
}

bool QtPage::Checked(int id) const {
    return ButtonChecked(Control(id));
}

void QtPage::SetEnabled(int id, bool enabled) {
    if (QWidget* widget = Control(id)) {
        widget->setEnabled(enabled);
        MarkDefaultButton(controls_, dialog_);
    }
}

bool QtPage::Enabled(int id) const {
    const QWidget* widget = Control(id);
    return widget != nullptr && widget->isEnabled();
}

void QtPage::SetFocus(int id) {
    if (QWidget* widget = Control(id)) {
        widget->setFocus(Qt::OtherFocusReason);
        focusChosen_ = true;
    }
}

std::string QtPage::Text(int id) const {
    return ControlText(Control(id));
}

void QtPage::SetText(int id, const std::string& text) {
    SetControlText(Control(id), text);
}

// A word said while the file dialog, a message box or another program has the keyboard
// would be cut short, or missed, as the screen reader reads the window that comes back
// and its focused control; it waits for that.
void QtPage::Announce(const std::string& text) {
    unsaid_.append(QString::fromLocal8Bit(text));
    if (isActiveWindow()) {
        SayUnsaid();
    }
}

void QtPage::SayUnsaid() {
    for (const QString& text : std::exchange(unsaid_, {})) {
        SayToScreenReader(this, text);
    }
}

void QtPage::Dispatch(PageEvent event, int id) {
    if (ended_) {
        return;
    }
    // Not every command is input that the deferral holds: a screen reader's press clicks
    // the button itself. Its handler would run beside the busy work. A busy page takes no
    // drop either.
    if (busy_ != nullptr) {
        if (event == PageEvent::Command) {
            QWidget* control = Control(id);
            busy_->DeferCommand(control != nullptr ? control : this, id);
        }
        return;
    }
    ++depth_;
    handler_(this, event, id);
    --depth_;
    ApplyWindowMenu();
    if (ended_ && depth_ == 0) {
        Finish();
    }
    if (depth_ == 0 && !deferred_.empty()) {
        QTimer::singleShot(0, this, [this] {
            std::vector<DeferredInput> deferred = std::exchange(deferred_, {});
            // Cancel, Escape or Close ends the program even behind other input, which
            // would first lead to another page or act on the page the run left.
            if (AsksToEnd(deferred, this, Control(CommandCancel))) {
                Dispatch(PageEvent::Command, CommandCancel);
                return;
            }
            DeliverDeferredInput(
                std::move(deferred), [this] { return ended_; },
                [this](int command) { Dispatch(PageEvent::Command, command); });
        });
    }
}

void QtPage::BeginBusy() {
    busy_ = std::make_unique<InputDeferral>(this);
}

void QtPage::EndBusy() {
    for (DeferredInput& each : busy_->Take()) {
        deferred_.push_back(std::move(each));
    }
    busy_.reset();
}

void QtPage::FocusFirstTabStop() {
    if (focusChosen_) {
        return;
    }
    const int at = FirstTabStop(dialog_, 0, EnabledAt());
    if (at >= 0) {
        controls_[static_cast<std::size_t>(at)]->setFocus(Qt::TabFocusReason);
    }
}

void QtPage::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<int> command = KeyCommand(*event, dialog_, EnabledAt())) {
        Dispatch(PageEvent::Command, *command);
        return;
    }
    // Not QDialog's: it would accept or reject the dialog on its own.
    QWidget::keyPressEvent(event);
}

// The focused control is drawn as focused from the start, not only once the user has
// pressed Tab: the keyboard works the page from its first moment. Showing a window resets
// this, so it is set once the window is shown.
void QtPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setAttribute(Qt::WA_KeyboardFocusChange);
}

// Activation is followed by the focus it gives back; the word comes after that.
void QtPage::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !unsaid_.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (isActiveWindow()) {
                SayUnsaid();
            }
        });
    }
}

// Close on the window is a command; the handler decides whether the page ends.
void QtPage::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    Dispatch(PageEvent::Command, CommandCancel);
    if (closing_) {
        event->accept();
    }
}

void QtPage::dragEnterEvent(QDragEnterEvent* event) {
    OfferDrop(event, TakesDrops());
}

void QtPage::dragMoveEvent(QDragMoveEvent* event) {
    OfferDrop(event, TakesDrops());
}

void QtPage::dropEvent(QDropEvent* event) {
    if (!OfferDrop(event, TakesDrops())) {
        return;
    }
    // The file manager waits until the drop is answered; the page takes it, message boxes
    // and all, only after that.
    QMetaObject::invokeMethod(
        this,
        [this, uris = DroppedUris(*event)] {
            if (TakesDrops()) {
                dropped_ = uris;
                Dispatch(PageEvent::Drop, 0);
                dropped_.clear();
            }
        },
        Qt::QueuedConnection);
}

bool QtPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto found = std::find(controls_.begin(), controls_.end(), watched);
        if (found != controls_.end() &&
            MoveByArrowKey(*static_cast<QKeyEvent*>(event), controls_, dialog_,
                           static_cast<int>(found - controls_.begin()))) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Files are taken while the page wants them and no dialog or message box of its handler
// is open.
bool QtPage::TakesDrops() const {
    return acceptDrops() && depth_ == 0 && !ended_;
}

QWidget* QtPage::Control(int id) const {
    const int index = ControlIndex(dialog_, id);
    return index >= 0 ? controls_[static_cast<std::size_t>(index)] : nullptr;
}

ControlEnabled QtPage::EnabledAt() const {
    return [this](int index) { return controls_[static_cast<std::size_t>(index)]->isEnabled(); };
}

// What is left of the page's window menu decides the frame's buttons and whether it can
// be resized.
void QtPage::ApplyWindowMenu() {
    if (menuApplied_ && menu_ == shownMenu_) {
        return;
    }
    const Frame frame = FrameFor(dialog_.style, menu_, parentWidget() != nullptr);
    if (frame.sizable) {
        setMinimumSize(client_);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(client_);
    }
    if (isVisible() && windowHandle() != nullptr) {
        // setWindowFlags would hide the window, and hiding ends its modal loop.
        overrideWindowFlags(frame.flags);
        windowHandle()->setFlags(frame.flags);
    } else {
        setWindowFlags(frame.flags);
    }
    shownMenu_ = menu_;
    menuApplied_ = true;
}

void QtPage::Finish() {
    closing_ = true;
    if (isVisible()) {
        done(result_);
    }
}

QtPage* AsQtPage(PageHandle page) {
    return dynamic_cast<QtPage*>(page);
}

bool ShowPage(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
              PageHandler handler) {
    if (QApplication::instance() == nullptr || handler == nullptr) {
        return false;
    }
    QtPage* ownerPage = AsQtPage(owner);
    QtPage page(ownerPage, module, dialog, handler);
    page.Dispatch(PageEvent::Open, 0);
    if (page.Ended()) {
        return true;
    }
    page.FocusFirstTabStop();
    PlacePage(&page, ownerPage);
    page.exec();
    ReturnTo(ownerPage);
    return true;
}

QWidget* PageWindow(PageHandle page) {
    return AsQtPage(page);
}

} // namespace corvane::qt
