// The input of a busy page, deferred while its work runs and delivered after.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::qt {

// A click, key or close request that reached a busy page, or a command of one of its
// controls that came by no input event (a screen reader's press, a call of click()), kept
// to be delivered later. The event is made only as it is delivered: pointer events share
// their point data with the pointing device, which every later pointer event changes.
struct DeferredInput {
    QPointer<QObject> receiver; // of a command, its control (the page where it has none)
    QEvent::Type type;          // QEvent::None for a command
    int key = 0;                // of a key event
    QPointF position;           // of a mouse event, in the receiver
    std::function<std::unique_ptr<QEvent>()> make; // none for a command
    int command = 0;                               // of a command: the control id
};

// While it lives, the input for one window (its widgets, and the window the window
// system knows) is deferred instead of delivered.
class InputDeferral final : public QObject {
public:
    explicit InputDeferral(QWidget* window);
    ~InputDeferral() override;
    InputDeferral(const InputDeferral&) = delete;
    InputDeferral& operator=(const InputDeferral&) = delete;

    // Kept in order with the input; `control` is the widget whose command it is.
    void DeferCommand(QWidget* control, int id);
    std::vector<DeferredInput> Take();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool ForWindow(QObject* receiver) const;

    QWidget* window_;
    std::vector<DeferredInput> deferred_;
};

// Whether deferred input asks `window` to end: a close request, Escape, a click (press and
// release) on its enabled `cancel` button, or a Cancel command of an enabled control,
// wherever in the input it came.
bool AsksToEnd(const std::vector<DeferredInput>& deferred, const QWidget* window,
               const QWidget* cancel);

// Delivers deferred input in order, each as if it came now, and each command to `command`
// unless its control is disabled by then (as a click on it would be); once `ended` says so,
// the rest is dropped.
void DeliverDeferredInput(std::vector<DeferredInput> deferred, const std::function<bool()>& ended,
                          const std::function<void(int id)>& command);

} // namespace corvane::qt
