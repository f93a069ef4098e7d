#include "ui/qt/qt_busy_run.h"

#include "ui/qt/qt_page.h"

#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <thread>

namespace corvane::qt {

namespace {

// How often a busy page hears how the work goes: 20 times a second.
constexpr int BusyTickMs = 50;

} // namespace

void RunPageWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile) {
    QtPage* busy = AsQtPage(page);
    meanwhile();
    if (busy == nullptr) {
        work();
        meanwhile();
        return;
    }
    std::exception_ptr failure; // written by the worker, read once it has been joined
    busy->BeginBusy();
    {
        QEventLoop loop;
        QTimer ticks;
        ticks.setInterval(BusyTickMs);
        ticks.setTimerType(Qt::PreciseTimer); // never more often than it says
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&meanwhile] { meanwhile(); });
        ticks.start();
        std::thread worker([&work, &failure, &loop] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            const auto quit = [&loop] { loop.quit(); };
            QMetaObject::invokeMethod(&loop, quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
    }
    busy->EndBusy();
    if (failure) {
        std::rethrow_exception(failure);
    }
    meanwhile();
}

} // namespace corvane::qt
