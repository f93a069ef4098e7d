/*
 * Turns the program's dialog calls into Qt ones: page handles become widgets, C strings become
 * QStrings, and the work goes to helpers for pages, message boxes, file choice and busy runs. What
 * stays here is state between calls. One flag pairs each wait cursor with its removal, and the
 * last published share pairs progress on the launcher with its hiding. The progress object is
 * shared by the progress calls, the notification that follows them and the destructor.
 */
#include "ui/qt/qt_backend.h"

#include "ui/qt/desktop_integration.h"
#include "ui/qt/qt_busy_run.h"
#include "ui/qt/qt_file_chooser.h"
#include "ui/qt/qt_fixed_size_frames.h"
#include "ui/qt/qt_message_box.h"
#include "ui/qt/qt_page.h"
#include "ui/qt/qt_text.h"

#include <QApplication>
#include <QFile>
#include <QSettings>

#include <utility>

namespace corvane {

using qt::PageWindow;

namespace {

constexpr unsigned MessageButtonsMask = 0x0F;
constexpr unsigned MessageIconMask = 0xF0;

} // namespace

QtDialogBackend::QtDialogBackend(DesktopProgressPacing pacing) : desktopProgress_(pacing) {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // No file can be created beneath /dev/null, as it is not a directory. The path counts only
        // for QSettings objects made later, so this must run before the first of them.
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    qt::KeepFixedSizeWindowsUnmaximized();
}

bool QtDialogBackend::ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog,
                                 PageHandle owner, PageHandler handler) {
    return qt::ShowPage(module, dialog, owner, handler);
}

void QtDialogBackend::ShowCursor(Cursor cursor) {
    // Qt stacks override cursors, so the flag keeps at most one pushed from here: Wait, Wait,
    // Arrow pushes once and pops once.
    if (cursor == Cursor::Wait && !waiting_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting_ = true;
    } else if (cursor == Cursor::Arrow && waiting_) {
        QApplication::restoreOverrideCursor();
        waiting_ = false;
    }
    // Shown now: the handler that asked keeps the event loop from painting until it returns.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->repaint();
        }
    }
}

void QtDialogBackend::RunWhileBusy(PageHandle page, const std::function<void()>& work,
                                   const std::function<void()>& meanwhile) {
    qt::RunPageWhileBusy(page, work, meanwhile);
}

void QtDialogBackend::ShowProgress(const char* title, std::size_t done, std::size_t files) {
    desktopProgress_.Show(QString::fromLocal8Bit(title), done, files);
    const double share = files == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(files);
    // Unchanged shares are not sent again. 3 of 12 files gives 0.25; the first call, even at 0.0,
    // differs from the initial -1.0 and is published.
    if (share != shownShare_) {
        PublishLauncherProgress(share, true);
        shownShare_ = share;
    }
}

void QtDialogBackend::HideProgress() {
    desktopProgress_.Finish();
    // A negative share means nothing is on the launcher, so a second hide publishes nothing.
    if (shownShare_ >= 0.0) {
        PublishLauncherProgress(shownShare_, false);
        shownShare_ = -1.0;
    }
}

void QtDialogBackend::ShowNotification(const char* summary, const char* body, FileOffer offer) {
    NotificationOffer offered;
    // An offer needs both label and path; otherwise the notification goes out with an empty one.
    if (offer.label != nullptr && offer.path != nullptr) {
        offered = {QString::fromLocal8Bit(offer.label), QFile::decodeName(offer.path)};
    }
    SendDesktopNotification(QString::fromLocal8Bit(summary), QString::fromLocal8Bit(body),
                            desktopProgress_.TakeNotification(), std::move(offered));
}

QtDialogBackend::~QtDialogBackend() {
    // The application object may already be gone, and then nothing is flushed.
    if (QCoreApplication::instance() != nullptr) {
        desktopProgress_.Flush();
        FlushDesktopMessages();
    }
}

int QtDialogBackend::ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                                    unsigned style) {
    // The whole field is compared, not one bit: a style of 0x34 splits into buttons 0x04 and icon
    // 0x30.
    const bool yesNo = (style & MessageButtonsMask) == MessageYesNo;
    // A message may name a file, in the file system's bytes.
    const bool yes = qt::RunMessageBox(PageWindow(owner),
                                       {qt::FromSingleByte(caption), QFile::decodeName(text),
                                        (style & MessageIconMask) == MessageIconWarning, yesNo});
    // Without a yes/no choice the answer is the same however the box was closed.
    if (!yesNo) {
        return AnswerOk;
    }
    return yes ? AnswerYes : AnswerNo;
}

bool QtDialogBackend::GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    return qt::ChooseFiles(PageWindow(owner), request);
}

} // namespace corvane
