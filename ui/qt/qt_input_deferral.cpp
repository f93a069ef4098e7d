#include "ui/qt/qt_input_deferral.h"

#include "ui/keyboard_rules.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <optional>
#include <utility>

namespace corvane::qt {

namespace {

// The input as it can be made again, or none for events that are not deferred. Pointer
// events keep their values alone.
std::optional<DeferredInput> Defer(QObject* receiver, const QEvent* event) {
    DeferredInput input{receiver, event->type(), 0, {}, {}};
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        input.position = mouse->position();
        input.make = [type = mouse->type(), position = mouse->position(),
                      scene = mouse->scenePosition(), global = mouse->globalPosition(),
                      button = mouse->button(), buttons = mouse->buttons(),
                      modifiers = mouse->modifiers(), device = mouse->pointingDevice(),
                      timestamp = mouse->timestamp()]() -> std::unique_ptr<QEvent> {
            auto made = std::make_unique<QMouseEvent>(type, position, scene, global, button,
                                                      buttons, modifiers, device);
            made->setTimestamp(timestamp);
            return made;
        };
        return input;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        input.make = [position = wheel->position(), global = wheel->globalPosition(),
                      pixels = wheel->pixelDelta(), angle = wheel->angleDelta(),
                      buttons = wheel->buttons(), modifiers = wheel->modifiers(),
                      phase = wheel->phase(), inverted = wheel->inverted(),
                      source = wheel->source(),
                      device = wheel->pointingDevice()]() -> std::unique_ptr<QEvent> {
            return std::make_unique<QWheelEvent>(position, global, pixels, angle, buttons,
                                                 modifiers, phase, inverted, source, device);
        };
        return input;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod: {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            input.key = static_cast<const QKeyEvent*>(event)->key();
        }
        std::shared_ptr<const QEvent> copy(event->clone());
        input.make = [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
        return input;
    }
    case QEvent::Close:
        input.make = [] { return std::make_unique<QCloseEvent>(); };
        return input;
    default:
        return std::nullopt;
    }
}

// The widget a deferred mouse event is for: the one under its point, in the window or in the
// widget it was sent to.
const QWidget* MouseTarget(const DeferredInput& input, const QWidget* window) {
    const QPoint point = input.position.toPoint();
    const QWidget* widget = input.receiver->isWidgetType()
                                ? static_cast<const QWidget*>(input.receiver.data())
                                : window;
    const QWidget* child = widget->childAt(point);
    return child != nullptr ? child : widget;
}

// A deferred command still stands once the page is idle: its control is there and enabled.
bool CommandTaken(const DeferredInput& input) {
    const QObject* control = input.receiver.data();
    return control != nullptr &&
           (!control->isWidgetType() || static_cast<const QWidget*>(control)->isEnabled());
}

} // namespace

InputDeferral::InputDeferral(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

InputDeferral::~InputDeferral() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void InputDeferral::DeferCommand(QWidget* control, int id) {
    DeferredInput command{control, QEvent::None, 0, {}, {}};
    command.command = id;
    deferred_.push_back(std::move(command));
}

std::vector<DeferredInput> InputDeferral::Take() {
    return std::exchange(deferred_, {});
}

bool InputDeferral::eventFilter(QObject* receiver, QEvent* event) {
    if (!ForWindow(receiver)) {
        return false;
    }
    std::optional<DeferredInput> input = Defer(receiver, event);
    if (!input) {
        return false;
    }
    deferred_.push_back(std::move(*input));
    if (event->type() == QEvent::Close) {
        event->ignore(); // the window stays; the request comes again later
    }
    return true;
}

bool InputDeferral::ForWindow(QObject* receiver) const {
    if (receiver->isWidgetType()) {
        return static_cast<QWidget*>(receiver)->window() == window_;
    }
    return receiver->isWindowType() && receiver == window_->windowHandle();
}

bool AsksToEnd(const std::vector<DeferredInput>& deferred, const QWidget* window,
               const QWidget* cancel) {
    const QWidget* pressedOn = nullptr;
    for (const DeferredInput& each : deferred) {
        if (each.receiver == nullptr) {
            continue;
        }
        switch (each.type) {
        case QEvent::None:
            if (each.command == CommandCancel && CommandTaken(each)) {
                return true;
            }
            break;
        case QEvent::Close:
            return true;
        case QEvent::KeyPress:
            if (each.key == Qt::Key_Escape) {
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
            pressedOn = MouseTarget(each, window);
            break;
        case QEvent::MouseButtonRelease:
            if (cancel != nullptr && cancel->isEnabled() && pressedOn == cancel &&
                MouseTarget(each, window) == cancel) {
                return true;
            }
            pressedOn = nullptr;
            break;
        default:
            break;
        }
    }
    return false;
}

void DeliverDeferredInput(std::vector<DeferredInput> deferred, const std::function<bool()>& ended,
                          const std::function<void(int id)>& command) {
    for (DeferredInput& each : deferred) {
        if (ended()) {
            return;
        }
        if (each.type == QEvent::None) {
            if (CommandTaken(each)) {
                command(each.command);
            }
        } else if (each.receiver != nullptr) {
            const std::unique_ptr<QEvent> event = each.make();
            QCoreApplication::sendEvent(each.receiver, event.get());
        }
    }
}

} // namespace corvane::qt
