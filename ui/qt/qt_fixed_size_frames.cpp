#include "ui/qt/qt_fixed_size_frames.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace corvane::qt {

namespace {

// How long a window may wait for the window system to report the maximised state it
// asked for. A compositor that refuses a fixed size one (GNOME's does) says nothing; the
// window then takes its fixed size back.
constexpr int UnansweredMaximizeMs = 3000;

class FixedSizeFrames final : public QObject {
public:
    explicit FixedSizeFrames(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                Watch(window);
            }
        } else if (event->type() == QEvent::WindowStateChange && event->spontaneous()) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                Reported(window);
            }
        }
        return false;
    }

private:
    // The size limits a window had before it followed a maximised state.
    struct Limits {
        QSize minimum;
        QSize maximum;
        bool reported = false; // the window system has reported the maximised state
    };

    void Watch(QWindow* window) {
        if (window->property(WatchedProperty).toBool()) {
            return;
        }
        window->setProperty(WatchedProperty, true);
        connect(window, &QWindow::windowStateChanged, this,
                [this, window](Qt::WindowState state) { StateAsked(window, state); });
        connect(window, &QObject::destroyed, this, [this, window] { lifted_.remove(window); });
    }

    // Emitted at once when anyone sets the state, before the window system has heard of
    // it: the one moment the window can still grow to what the compositor will answer.
    void StateAsked(QWindow* window, Qt::WindowState state) {
        if (state != Qt::WindowMaximized || lifted_.contains(window)) {
            return;
        }
        const QSize maximum = window->maximumSize();
        if (maximum.width() >= QWIDGETSIZE_MAX && maximum.height() >= QWIDGETSIZE_MAX) {
            return; // it can follow any size
        }
        lifted_.insert(window, {window->minimumSize(), maximum});
        window->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QTimer::singleShot(UnansweredMaximizeMs, this, [this, guarded = QPointer<QWindow>(window)] {
            if (guarded && lifted_.contains(guarded) && !lifted_[guarded].reported) {
                Restore(guarded);
            }
        });
    }

    // What the window system has made of the window.
    void Reported(QWindow* window) {
        if (!lifted_.contains(window)) {
            return;
        }
        if ((window->windowStates() & Qt::WindowMaximized) == 0) {
            if (lifted_[window].reported) {
                Restore(window);
            }
            return;
        }
        lifted_[window].reported = true;
        // After the window has taken the maximised size: a compositor restores only a
        // window that has shown itself maximised.
        QTimer::singleShot(0, this, [guarded = QPointer<QWindow>(window)] {
            if (!guarded || (guarded->windowStates() & Qt::WindowMaximized) == 0) {
                return;
            }
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->windowHandle() == guarded) {
                    widget->repaint();
                }
            }
            guarded->setWindowStates(guarded->windowStates() & ~Qt::WindowMaximized);
        });
    }

    void Restore(QWindow* window) {
        const Limits limits = lifted_.take(window);
        window->setMinimumSize(limits.minimum);
        window->setMaximumSize(limits.maximum);
    }

    static constexpr const char* WatchedProperty = "corvaneFixedSizeWatched";

    QHash<QWindow*, Limits> lifted_; // the windows let grow; the GUI thread's alone
};

} // namespace

void KeepFixedSizeWindowsUnmaximized() {
    static QPointer<FixedSizeFrames> frames;
    if (frames != nullptr || qApp == nullptr) {
        return;
    }
    frames = new FixedSizeFrames(qApp);
    qApp->installEventFilter(frames);
}

} // namespace corvane::qt
