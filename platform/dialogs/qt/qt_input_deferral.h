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

// A click, key or close request that reached a busy page, kept to be delivered later.
// The event is made only as it is delivered: pointer events share their point data with
// the pointing device, which every later pointer event changes.
struct DeferredInput {
    QPointer<QObject> receiver;
    QEvent::Type type;
    int key = 0;      // of a key event
    QPointF position; // of a mouse event, in the receiver
    std::function<std::unique_ptr<QEvent>()> make;
};

// While it lives, the input for one window (its widgets, and the window the window
// system knows) is deferred instead of delivered.
class InputDeferral final : public QObject {
public:
    explicit InputDeferral(QWidget* window);
    ~InputDeferral() override;
    InputDeferral(const InputDeferral&) = delete;
    InputDeferral& operator=(const InputDeferral&) = delete;

    std::vector<DeferredInput> Take();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool ForWindow(QObject* receiver) const;

    QWidget* window_;
    std::vector<DeferredInput> deferred_;
};

// Whether deferred input asks `window` to end: a close request, Escape, or a click (press
// and release) on its enabled `cancel` button, wherever in the input it came.
bool AsksToEnd(const std::vector<DeferredInput>& deferred, const QWidget* window,
               const QWidget* cancel);

// Delivers deferred input in order, each as if it came now; once `ended` says so, the rest is
// dropped.
void DeliverDeferredInput(std::vector<DeferredInput> deferred, const std::function<bool()>& ended);

} // namespace corvane::qt
