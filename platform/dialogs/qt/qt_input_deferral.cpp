/*
 * Collects the mouse button, wheel, key, shortcut, input method and close events meant for one
 * window as copies in arrival order, so that they can be examined or replayed later. The
 * constructor starts the collecting, Take hands the list over, AsksToEnd reads it without
 * delivering anything, and DeliverDeferredInput sends the events on. Delivery passes through the
 * application's event filters again, so an InputDeferral still alive for that window would collect
 * the same events once more.
 */
#include "platform/dialogs/qt/qt_input_deferral.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <utility>

namespace corvane::qt {

namespace {

// A copy of an input event, or none for events that are not deferred. Pointer events are
// made anew from their values: the toolkit goes on changing the point data they share.
std::unique_ptr<QEvent> DeferredCopy(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        auto copy = std::make_unique<QMouseEvent>(
            mouse->type(), mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
            mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        // The constructor above takes no timestamp, so the original's time is carried over here.
        copy->setTimestamp(mouse->timestamp());
        return copy;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        return std::make_unique<QWheelEvent>(
            wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
            wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
            wheel->source(), wheel->pointingDevice());
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return std::unique_ptr<QEvent>(event->clone());
    case QEvent::Close:
        return std::make_unique<QCloseEvent>();
    default:
        return nullptr;
    }
}

// The widget a deferred mouse event is for: the one under its point, in the window or in the
// widget it was sent to.
const QWidget* MouseTarget(const DeferredInput& input, const QWidget* window) {
    const QPoint point = static_cast<const QMouseEvent*>(input.event.get())->position().toPoint();
    const QWidget* widget = input.receiver->isWidgetType()
                                ? static_cast<const QWidget*>(input.receiver.data())
                                : window;
    // childAt gives null where no child lies under the point; the widget that was searched is the
    // target then.
    const QWidget* child = widget->childAt(point);
    return child != nullptr ? child : widget;
}

} // namespace

InputDeferral::InputDeferral(QWidget* window) : window_(window) {
    // On the application object the filter sees an event before its receiver does, whichever
    // widget of the window that is.
    QCoreApplication::instance()->installEventFilter(this);
}

InputDeferral::~InputDeferral() {
    QCoreApplication::instance()->removeEventFilter(this);
}

std::vector<DeferredInput> InputDeferral::Take() {
    // Leaves the list empty, so a second call returns only what arrived in between.
    return std::exchange(deferred_, {});
}

bool InputDeferral::eventFilter(QObject* receiver, QEvent* event) {
    if (!ForWindow(receiver)) {
        return false;
    }
    std::unique_ptr<QEvent> copy = DeferredCopy(event);
    if (copy == nullptr) {
        // Other events, such as paint and timer events, go on to the receiver, so the window keeps
        // drawing.
        return false;
    }
    deferred_.push_back(DeferredInput{receiver, std::move(copy)});
    if (event->type() == QEvent::Close) {
        event->ignore(); // the window stays; the request comes again later
    }
    return true;
}

bool InputDeferral::ForWindow(QObject* receiver) const {
    if (receiver->isWidgetType()) {
        // A dialog owned by this window is a window of its own, so its input is not deferred.
        return static_cast<QWidget*>(receiver)->window() == window_;
    }
    return receiver->isWindowType() && receiver == window_->windowHandle();
}

bool AsksToEnd(const std::vector<DeferredInput>& deferred, const QWidget* window,
               const QWidget* cancel) {
    const QWidget* pressedOn = nullptr;
    for (const DeferredInput& each : deferred) {
        // The receiver may have been destroyed since; MouseTarget would dereference it.
        if (each.receiver == nullptr) {
            continue;
        }
        switch (each.event->type()) {
        case QEvent::Close:
            return true;
        case QEvent::KeyPress:
            if (static_cast<const QKeyEvent*>(each.event.get())->key() == Qt::Key_Escape) {
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
            pressedOn = MouseTarget(each, window);
            break;
        case QEvent::MouseButtonRelease:
            // Press on cancel and release on cancel counts; press on cancel and release on its
            // neighbour does not. Whether the button is enabled is read now, not as of the click.
            if (cancel != nullptr && cancel->isEnabled() && pressedOn == cancel &&
                MouseTarget(each, window) == cancel) {
                return true;
            }
            // A later release needs a press of its own.
            pressedOn = nullptr;
            break;
        default:
            break;
        }
    }
    return false;
}

void DeliverDeferredInput(std::vector<DeferredInput> deferred, const std::function<bool()>& ended) {
    for (DeferredInput& each : deferred) {
        // Asked before each event, because delivering the one before may have ended the page.
        if (ended()) {
            return;
        }
        // An earlier event in the list may have destroyed this receiver.
        if (each.receiver != nullptr) {
            QCoreApplication::sendEvent(each.receiver, each.event.get());
        }
    }
}

} // namespace corvane::qt
