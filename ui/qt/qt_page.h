// A page or About box as a modal Qt dialog built from its template.
#pragma once

#include "ui/dialog_services.h"
#include "ui/qt/qt_input_deferral.h"

#include <QDialog>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace corvane::qt {

// One open page or About box: a modal dialog whose controls the template describes.
class QtPage final : public QDialog, public Page {
public:
    QtPage(QtPage* owner, const ModuleInstance& module, const DialogTemplate& dialog,
           PageHandler handler);

    void End(int result) override;
    std::vector<std::string>& WindowMenu() override { return menu_; }
    void SetChecked(int id, bool checked) override;
    bool Checked(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    bool Enabled(int id) const override;
    void SetFocus(int id) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    const DialogTemplate& Template() const override { return dialog_; }
    void SetAcceptDrops(bool accept) override { setAcceptDrops(accept); }
    std::vector<std::string> Dropped() const override { return dropped_; }
    void Announce(const std::string& text) override;

    // Hands an event to the page's handler. A page that was ended in it closes once the
    // handler has returned; it receives nothing more. A command while the page is busy
    // waits with its input.
    void Dispatch(PageEvent event, int id);

    // While busy, the page's input and its controls' commands, however they come, wait in
    // the order they came; they are delivered once the handler that made the page busy has
    // returned, as queued input would be.
    void BeginBusy();
    void EndBusy();

    bool Ended() const { return ended_; }

    // Unless the open handler chose a control itself.
    void FocusFirstTabStop();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TakesDrops() const;
    QWidget* Control(int id) const;
    ControlEnabled EnabledAt() const;
    void ApplyWindowMenu();
    void Finish();
    void SayUnsaid();

    const DialogTemplate& dialog_;
    PageHandler handler_;
    std::vector<QWidget*> controls_;      // by template index; the page owns them
    std::vector<std::string> dropped_;    // while a drop event is handled
    std::unique_ptr<InputDeferral> busy_; // while busy
    std::vector<DeferredInput> deferred_;
    QStringList unsaid_; // announced while another window was active
    QSize client_;
    std::vector<std::string> menu_ = StandardWindowMenu();
    std::vector<std::string> shownMenu_;
    bool menuApplied_ = false;
    int depth_ = 0; // handlers of this page now running
    bool ended_ = false;
    bool closing_ = false;
    bool focusChosen_ = false;
    int result_ = 0;
};

// The page behind a handle, or none where the handle is not a page of this backend.
QtPage* AsQtPage(PageHandle page);

// Opens the page over `owner` and returns once it has ended.
bool ShowPage(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
              PageHandler handler);

// The page's window, or none where the handle is not a page of this backend.
QWidget* PageWindow(PageHandle page);

} // namespace corvane::qt
