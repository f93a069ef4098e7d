// The input of a busy page, held while its work runs and delivered after.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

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

} // namespace corvane::qt
