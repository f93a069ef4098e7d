#include "ui/qt/qt_announcement.h"

#include <QAccessible>
#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleWidget>
#endif

namespace corvane::qt {

// Qt 6.8 sends an announcement (AT-SPI's object:announcement), which Orca speaks from
// version 45.2 on. Qt 6.4 (Debian 12's, beside Orca 43) has no announcement. There Orca
// speaks an object of the notification role as it shows, whatever has the focus ("Corvane:
// step 2. Produce key dialog, notification Key ..."). It does not speak a changed
// description or name of the focused control from Qt 6.4: that bridge sends the control
// itself in the event where Orca reads the new text, and Orca drops the event.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

void SayToScreenReader(QWidget* page, const QString& text) {
    QWidget* focused = page->focusWidget();
    QAccessibleAnnouncementEvent event(focused != nullptr ? focused : page, text);
    QAccessible::updateAccessibility(&event);
}

#else

namespace {

constexpr const char* NoticeName = "announcement";

// Read as a notification named by what it says; it has no size, draws nothing and takes
// neither the focus nor the mouse. Each word shows it anew.
class Notice final : public QWidget {
public:
    explicit Notice(QWidget* page) : QWidget(page) {
        setObjectName(QLatin1String(NoticeName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
    }
};

QAccessibleInterface* NoticeAccessible(const QString& /*className*/, QObject* object) {
    if (auto* notice = dynamic_cast<Notice*>(object)) {
        return new QAccessibleWidget(notice, QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

void SayToScreenReader(QWidget* page, const QString& text) {
    if (!QAccessible::isActive()) {
        return; // no screen reader listens: no notice is made
    }
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NoticeAccessible);
        return true;
    }();
    static_cast<void>(factoryInstalled);
    QWidget* made =
        page->findChild<QWidget*>(QLatin1String(NoticeName), Qt::FindDirectChildrenOnly);
    auto* notice = dynamic_cast<Notice*>(made);
    if (notice == nullptr) {
        notice = new Notice(page);
    }
    notice->hide();
    notice->setAccessibleName(text);
    notice->show();
}

#endif

} // namespace corvane::qt
