/*
 * Carries out the dialog services with Qt widgets, mostly by handing calls on: pages, busy runs
 * and file choices to the qt helpers, progress and notifications to the session bus. Message boxes
 * are built here. waiting_ and shownShare_ outlive a call, so a repeated request neither stacks a
 * second cursor nor sends the same share again. The backend must be destroyed before the
 * application object for its last desktop messages to be waited for.
 */
#include "platform/dialogs/qt/qt_backend.h"

#include "platform/dialogs/qt/desktop_integration.h"
#include "platform/dialogs/qt/qt_file_chooser.h"
#include "platform/dialogs/qt/qt_fixed_size_frames.h"
#include "platform/dialogs/qt/qt_page.h"
#include "platform/dialogs/qt/qt_text.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace corvane {

using qt::PageWindow;
using qt::ReturnTo;

namespace {

// A style packs both choices: 0x34 gives 0x04 (Yes and No) under this mask and 0x30 (warning)
// under the next.
constexpr unsigned MessageButtonsMask = 0x0F;
constexpr unsigned MessageIconMask = 0xF0;

} // namespace

QtDialogBackend::QtDialogBackend() {
    // User settings, where Qt's file dialog keeps its state, get no real file. setPath affects
    // only QSettings objects created after it.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    qt::KeepFixedSizeWindowsUnmaximized();
}

bool QtDialogBackend::ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog,
                                 PageHandle owner, PageHandler handler) {
    return qt::ShowPage(module, dialog, owner, handler);
}

void QtDialogBackend::ShowCursor(Cursor cursor) {
    // Qt stacks override cursors; waiting_ keeps one push to one pop, so Wait, Wait, Arrow ends
    // with the arrow.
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

void QtDialogBackend::ShowProgress(double share) {
    if (share != shownShare_) {
        PublishLauncherProgress(share, true);
        shownShare_ = share;
    }
}

void QtDialogBackend::HideProgress() {
    // A negative share means no bar is up. Resetting to -1 lets the next run send its first share
    // even if it equals the last one shown.
    if (shownShare_ >= 0.0) {
        PublishLauncherProgress(shownShare_, false);
        shownShare_ = -1.0;
    }
}

void QtDialogBackend::ShowNotification(const char* summary, const char* body) {
    SendDesktopNotification(QString::fromLocal8Bit(summary), QString::fromLocal8Bit(body));
}

QtDialogBackend::~QtDialogBackend() {
    // Flushing waits on D-Bus replies, which needs a live application.
    if (QCoreApplication::instance() != nullptr) {
        FlushDesktopMessages();
    }
}

int QtDialogBackend::ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                                    unsigned style) {
    QMessageBox box(PageWindow(owner));
    box.setWindowTitle(qt::FromSingleByte(caption));
    box.setTextFormat(Qt::PlainText);
    // A message may name a file, in the file system's bytes.
    box.setText(QFile::decodeName(text));
    if ((style & MessageIconMask) == MessageIconWarning) {
        box.setIcon(QMessageBox::Warning);
    }
    if ((style & MessageButtonsMask) == MessageYesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        box.setEscapeButton(no); // closing the box answers No
        box.exec();
        ReturnTo(PageWindow(owner));
        return box.clickedButton() == yes ? AnswerYes : AnswerNo;
    }
    // Any other button style gets a single OK, which Escape also presses.
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    ReturnTo(PageWindow(owner));
    return AnswerOk;
}

bool QtDialogBackend::GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    // Without a buffer a choice could not be handed back, so no dialog opens.
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    return qt::ChooseFiles(PageWindow(owner), request);
}

} // namespace corvane
