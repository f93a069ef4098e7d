// The input of a busy page, held while its work runs and delivered after.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::qt {

// A click, key or close request that reached a busy page, kept to be delivered later.
struct HeldInput {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
};

// While it lives, the input for one window (its widgets, and the window the window
// system knows) is held instead of delivered.
class InputHold final : public QObject {
public:
    explicit InputHold(QWidget* window);
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    std::vector<HeldInput> Take();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool ForWindow(QObject* receiver) const;

    QWidget* window_;
    std::vector<HeldInput> held_;
};

// Whether held input asks `window` to end: a close request, Escape, or a click (press
// and release) on its enabled `cancel` button, wherever in the input it came.
bool AsksToEnd(const std::vector<HeldInput>& held, const QWidget* window, const QWidget* cancel);

// Delivers held input in order, each as if it came now; once `ended` says so, the rest is
// dropped.
void DeliverHeldInput(std::vector<HeldInput> held, const std::function<bool()>& ended);

} // namespace corvane::qt
