#include "platform/dialogs/qt/qt_page.h"

#include "platform/dialogs/qt/qt_geometry.h"
#include "platform/dialogs/qt/qt_input_hold.h"
#include "platform/dialogs/qt/qt_text.h"
#include "platform/files/file_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace corvane::qt {

namespace {

// How often a busy page hears how the work goes: 20 times a second.
constexpr int BusyTickMs = 50;

// One open page or About box: a modal dialog whose controls the template describes.
class QtPage final : public QDialog, public Page {
public:
    QtPage(QtPage* owner, const ModuleInstance& module, const DialogTemplate& dialog,
           PageHandler handler)
        : QDialog(owner), dialog_(dialog), handler_(handler) {
        setObjectName(QStringLiteral("page-%1").arg(dialog.id));
        setWindowTitle(FromSingleByte(dialog.caption));
        Build(module);
        Lay(module);
    }

    void End(int result) override {
        ended_ = true;
        result_ = result;
        if (depth_ == 0) {
            Finish();
        }
    }

    std::vector<std::string>& WindowMenu() override { return menu_; }

    void SetChecked(int id, bool checked) override {
        auto* button = qobject_cast<QAbstractButton*>(Control(id));
        if (button == nullptr || !button->isCheckable()) {
            return;
        }
        QButtonGroup* group = button->group();
        if (!checked && button->isChecked() && group != nullptr && group->exclusive()) {
            // An exclusive group never clears its last checked button by itself.
            group->setExclusive(false);
            button->setChecked(false);
            group->setExclusive(true);
            return;
        }
        button->setChecked(checked);
    }

    bool Checked(int id) const override {
        const auto* button = qobject_cast<const QAbstractButton*>(Control(id));
        return button != nullptr && button->isCheckable() && button->isChecked();
    }

    void SetEnabled(int id, bool enabled) override {
        if (QWidget* widget = Control(id)) {
            widget->setEnabled(enabled);
            MarkDefaultButton();
        }
    }

    bool Enabled(int id) const override {
        const QWidget* widget = Control(id);
        return widget != nullptr && widget->isEnabled();
    }

    void SetFocus(int id) override {
        if (QWidget* widget = Control(id)) {
            widget->setFocus(Qt::OtherFocusReason);
            focusChosen_ = true;
        }
    }

    std::string Text(int id) const override {
        const QWidget* widget = Control(id);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            return ToSingleByte(button->text());
        }
        if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            return ToSingleByte(edit->text());
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            return ToSingleByte(label->text());
        }
        if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
            return ToSingleByte(box->title());
        }
        return {};
    }

    void SetText(int id, const std::string& text) override {
        QWidget* widget = Control(id);
        const QString shown = FromSingleByte(text.c_str());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(shown);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(shown);
            edit->setCursorPosition(0); // show the text from its start
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(shown);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            box->setTitle(shown);
        }
    }

    const DialogTemplate& Template() const override { return dialog_; }

    void SetAcceptDrops(bool accept) override { setAcceptDrops(accept); }

    std::vector<std::string> Dropped() const override { return dropped_; }

    // Hands an event to the page's handler. A page that was ended in it closes once the
    // handler has returned; it receives nothing more.
    void Dispatch(PageEvent event, int id) {
        if (ended_) {
            return;
        }
        ++depth_;
        handler_(this, event, id);
        --depth_;
        ApplyWindowMenu();
        if (ended_ && depth_ == 0) {
            Finish();
        }
        if (depth_ == 0 && !held_.empty()) {
            QTimer::singleShot(0, this, [this] { DeliverHeldInput(); });
        }
    }

    // Input held while the page was busy; it is delivered once the handler that made the
    // page busy has returned, as queued input would be.
    void HoldInput(std::vector<HeldInput> input) {
        for (HeldInput& each : input) {
            held_.push_back(std::move(each));
        }
    }

    bool Ended() const { return ended_; }

    // Unless the open handler chose a control itself.
    void FocusFirstTabStop() {
        if (focusChosen_) {
            return;
        }
        const int at = FirstTabStop(dialog_, 0, EnabledAt());
        if (at >= 0) {
            controls_[static_cast<std::size_t>(at)]->setFocus(Qt::TabFocusReason);
        }
    }

    // A page of its own is centred on the screen; one with an owner (the About box) has
    // its top-left at the owner's client top-left.
    void Place(const QtPage* owner) {
        if (owner != nullptr) {
            move(owner->mapToGlobal(QPoint(0, 0)));
            return;
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                            screen->availableGeometry()));
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Dispatch(PageEvent::Command, EnterCommand());
            return;
        case Qt::Key_Escape:
            Dispatch(PageEvent::Command, CommandCancel);
            return;
        default:
            // Not QDialog's: it would accept or reject the dialog on its own.
            QWidget::keyPressEvent(event);
        }
    }

    // The focused control is drawn as focused from the start, not only once the user has
    // pressed Tab: the keyboard works the page from its first moment. Showing a window
    // resets this, so it is set once the window is shown.
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        setAttribute(Qt::WA_KeyboardFocusChange);
    }

    // Close on the window is a command; the handler decides whether the page ends.
    void closeEvent(QCloseEvent* event) override {
        if (closing_) {
            event->accept();
            return;
        }
        event->ignore();
        Dispatch(PageEvent::Command, CommandCancel);
        if (closing_) {
            event->accept();
        }
    }

    void dragEnterEvent(QDragEnterEvent* event) override { Offer(event); }

    void dragMoveEvent(QDragMoveEvent* event) override { Offer(event); }

    void dropEvent(QDropEvent* event) override {
        if (!Offer(event)) {
            return;
        }
        std::vector<std::string> uris;
        for (const QUrl& url : event->mimeData()->urls()) {
            uris.push_back(url.toEncoded().toStdString());
        }
        // The file manager waits until the drop is answered; the page takes it, message
        // boxes and all, only after that.
        QMetaObject::invokeMethod(
            this,
            [this, uris] {
                if (acceptDrops() && depth_ == 0) {
                    dropped_ = uris;
                    Dispatch(PageEvent::Drop, 0);
                    dropped_.clear();
                }
            },
            Qt::QueuedConnection);
    }

    // Arrow keys on a button move through its control group, and a radio button reached
    // this way is chosen: the keyboard's way to the radio buttons, which have no tab stop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
            if (forward || key == Qt::Key_Up || key == Qt::Key_Left) {
                const auto found = std::find(controls_.begin(), controls_.end(), watched);
                if (found != controls_.end()) {
                    MoveInGroup(static_cast<int>(found - controls_.begin()), forward);
                    return true;
                }
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // Files are taken while the page wants them and no dialog or message box of its
    // handler is open. Never as a move: the files stay where they are, so the file
    // manager must not delete them.
    bool Offer(QDropEvent* event) {
        const bool copy = event->possibleActions().testFlag(Qt::CopyAction);
        if (!acceptDrops() || depth_ > 0 || ended_ || !event->mimeData()->hasUrls() ||
            !(copy || event->possibleActions().testFlag(Qt::LinkAction))) {
            event->ignore();
            return false;
        }
        event->setDropAction(copy ? Qt::CopyAction : Qt::LinkAction);
        event->accept();
        return true;
    }

    QWidget* Control(int id) const {
        const int index = ControlIndex(dialog_, id);
        return index >= 0 ? controls_[static_cast<std::size_t>(index)] : nullptr;
    }

    void Build(const ModuleInstance& module) {
        std::map<std::size_t, QButtonGroup*> groups; // by the index that starts the group
        std::size_t groupStart = 0;
        for (std::size_t index = 0; index < dialog_.controls.size(); ++index) {
            const ControlTemplate& control = dialog_.controls[index];
            if ((control.flags & ControlFlag::GroupStart) != 0) {
                groupStart = index;
            }
            const QString text = FromSingleByte(control.text);
            const int id = control.id;
            QWidget* widget = nullptr;
            switch (control.kind) {
            case ControlKind::PushButton: {
                auto* button = new QPushButton(text, this);
                // Enter is the page's business (keyPressEvent), not the toolkit's.
                button->setAutoDefault(false);
                button->setDefault((control.flags & ControlFlag::DefaultButton) != 0);
                connect(button, &QPushButton::clicked, this,
                        [this, id] { Dispatch(PageEvent::Command, id); });
                widget = button;
                break;
            }
            case ControlKind::AutoRadioButton: {
                auto* radio = new QRadioButton(text, this);
                QButtonGroup*& group = groups[groupStart];
                if (group == nullptr) {
                    group = new QButtonGroup(this);
                }
                group->addButton(radio);
                connect(radio, &QRadioButton::clicked, this,
                        [this, id] { Dispatch(PageEvent::Command, id); });
                widget = radio;
                break;
            }
            case ControlKind::GroupBox: {
                auto* box = new QGroupBox(text, this);
                // A frame behind the controls it surrounds; clicks go through to them.
                box->setAttribute(Qt::WA_TransparentForMouseEvents);
                widget = box;
                break;
            }
            case ControlKind::StaticText: {
                auto* label = new QLabel(text, this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(text, this);
                edit->setFrame((control.flags & ControlFlag::Border) != 0);
                // A disabled edit still shows its text to be read (the key page's key):
                // only its background tells that it takes no input.
                QPalette palette = edit->palette();
                palette.setColor(QPalette::Disabled, QPalette::Text,
                                 palette.color(QPalette::Active, QPalette::Text));
                edit->setPalette(palette);
                widget = edit;
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new QLabel(this);
                QPixmap pixmap;
                if (const BitmapResource* bitmap = FindBitmap(module, control.bitmap)) {
                    // Scaled from the larger drawing where there is one: a screen with
                    // more pixels then gets detail, not enlarged pixels.
                    const auto bytes = bitmap->detailBmp.empty() ? bitmap->bmp : bitmap->detailBmp;
                    pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "BMP");
                    if (!pixmap.isNull() && bitmap->width > 0) {
                        pixmap.setDevicePixelRatio(qreal(pixmap.width()) / bitmap->width);
                    }
                }
                picture->setPixmap(pixmap);
                picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = picture;
                break;
            }
            }
            widget->setObjectName(id != NoControlId ? QStringLiteral("control-%1").arg(id)
                                                    : QStringLiteral("item-%1").arg(index));
            if (IsButton(control.kind) || control.kind == ControlKind::Edit) {
                widget->setFocusPolicy(
                    (control.flags & ControlFlag::TabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
            } else {
                widget->setFocusPolicy(Qt::NoFocus);
            }
            if (IsButton(control.kind)) {
                widget->installEventFilter(this);
            }
            if ((control.flags & ControlFlag::Disabled) != 0) {
                widget->setEnabled(false);
            }
            controls_.push_back(widget);
        }
        for (std::size_t index = 0; index < controls_.size(); ++index) {
            if (dialog_.controls[index].kind == ControlKind::GroupBox) {
                controls_[index]->lower();
            }
        }
        MarkDefaultButton();
    }

    // Drawn as the default: the button Enter presses when the focus is on no push button,
    // the first enabled one the template marks (Encrypt before a run, First Screen after).
    void MarkDefaultButton() {
        int marked = -1;
        for (std::size_t index = 0; index < controls_.size(); ++index) {
            const ControlTemplate& control = dialog_.controls[index];
            if (marked < 0 && control.kind == ControlKind::PushButton &&
                (control.flags & ControlFlag::DefaultButton) != 0 &&
                controls_[index]->isEnabled()) {
                marked = static_cast<int>(index);
            }
        }
        for (std::size_t index = 0; index < controls_.size(); ++index) {
            if (auto* button = qobject_cast<QPushButton*>(controls_[index])) {
                button->setDefault(static_cast<int>(index) == marked);
            }
        }
    }

    // Dialog units from the font, grown with the module until every text has room.
    void Lay(const ModuleInstance& module) {
        Scale scale = FontScale(font());
        const double growth = ModuleGrowth(module, scale);
        scale = {scale.x * growth, scale.y * growth};
        for (std::size_t index = 0; index < controls_.size(); ++index) {
            const ControlTemplate& control = dialog_.controls[index];
            QRect place = MapToPixels(control.x, control.y, control.width, control.height, scale);
            if (control.kind == ControlKind::Picture) {
                place.setSize(FitPicture(*static_cast<QLabel*>(controls_[index]), place.size()));
            }
            controls_[index]->setGeometry(place);
        }
        client_ = MapToPixels(0, 0, dialog_.width, dialog_.height, scale).size();
    }

    // A picture with a slot in the template fills it, scaled smoothly to this screen's
    // dialog units; one without keeps its pixel size. Returns the size it takes.
    QSize FitPicture(QLabel& picture, QSize slot) const {
        const QPixmap pixmap = picture.pixmap();
        if (pixmap.isNull() || slot.isEmpty()) {
            return pixmap.deviceIndependentSize().toSize();
        }
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled =
            pixmap.scaled(slot * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        picture.setPixmap(scaled);
        return slot;
    }

    // What is left of the page's window menu decides the frame's buttons and whether it
    // can be resized.
    void ApplyWindowMenu() {
        if (menuApplied_ && menu_ == shownMenu_) {
            return;
        }
        const auto offers = [this](const char* item) {
            return std::find(menu_.begin(), menu_.end(), item) != menu_.end();
        };
        const unsigned style = dialog_.style;
        const bool sizable = (style & WindowStyle::ModalFrame) == 0 && offers("Size");
        Qt::WindowFlags flags = parentWidget() != nullptr ? Qt::Dialog : Qt::Window;
        flags |= Qt::CustomizeWindowHint;
        if ((style & WindowStyle::CaptionBar) != 0) {
            flags |= Qt::WindowTitleHint;
        }
        if ((style & WindowStyle::WindowMenu) != 0) {
            flags |= Qt::WindowSystemMenuHint;
            if (offers("Close")) {
                flags |= Qt::WindowCloseButtonHint;
            }
            if ((style & WindowStyle::MinimizeBox) != 0 && offers("Minimize")) {
                flags |= Qt::WindowMinimizeButtonHint;
            }
            if (sizable && offers("Maximize")) {
                flags |= Qt::WindowMaximizeButtonHint;
            }
        }
        if (sizable) {
            setMinimumSize(client_);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            setFixedSize(client_);
        }
        if (isVisible() && windowHandle() != nullptr) {
            // setWindowFlags would hide the window, and hiding ends its modal loop.
            overrideWindowFlags(flags);
            windowHandle()->setFlags(flags);
        } else {
            setWindowFlags(flags);
        }
        shownMenu_ = menu_;
        menuApplied_ = true;
    }

    int EnterCommand() const {
        int focused = -1;
        for (std::size_t index = 0; index < controls_.size(); ++index) {
            if (controls_[index] == focusWidget()) {
                focused = static_cast<int>(index);
            }
        }
        return corvane::EnterCommand(dialog_, focused, EnabledAt());
    }

    ControlEnabled EnabledAt() const {
        return
            [this](int index) { return controls_[static_cast<std::size_t>(index)]->isEnabled(); };
    }

    int PreviousInGroup(int index) const {
        int previous = index;
        for (int at = NextInGroup(dialog_, index); at != index; at = NextInGroup(dialog_, at)) {
            previous = at;
        }
        return previous;
    }

    void MoveInGroup(int index, bool forward) {
        int at = index;
        for (std::size_t step = 0; step < controls_.size(); ++step) {
            at = forward ? NextInGroup(dialog_, at) : PreviousInGroup(at);
            if (at == index) {
                return;
            }
            QWidget* widget = controls_[static_cast<std::size_t>(at)];
            if (widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus) {
                widget->setFocus(Qt::TabFocusReason);
                if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                    radio->click();
                }
                return;
            }
        }
    }

    // In order, each as if it came now. Once the page has ended the rest is dropped.
    void DeliverHeldInput() {
        for (HeldInput& each : std::exchange(held_, {})) {
            if (ended_) {
                return;
            }
            if (each.receiver != nullptr) {
                QCoreApplication::sendEvent(each.receiver, each.event.get());
            }
        }
    }

    void Finish() {
        closing_ = true;
        if (isVisible()) {
            done(result_);
        }
    }

    const DialogTemplate& dialog_;
    PageHandler handler_;
    std::vector<QWidget*> controls_;   // by template index; the page owns them
    std::vector<std::string> dropped_; // while a drop event is handled
    std::vector<HeldInput> held_;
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

QtPage* AsQtPage(PageHandle page) {
    return dynamic_cast<QtPage*>(page);
}

} // namespace

bool ShowPage(const ModuleInstance& module, const DialogTemplate& dialog, PageHandle owner,
              PageHandler handler) {
    if (QApplication::instance() == nullptr || handler == nullptr) {
        return false;
    }
    QtPage* ownerPage = AsQtPage(owner);
    QtPage page(ownerPage, module, dialog, handler);
    page.Dispatch(PageEvent::Open, 0);
    if (page.Ended()) {
        return true;
    }
    page.FocusFirstTabStop();
    page.Place(ownerPage);
    page.exec();
    ReturnTo(ownerPage);
    return true;
}

void RunPageWhileBusy(PageHandle page, const std::function<void()>& work,
                      const std::function<void()>& meanwhile) {
    QtPage* busy = AsQtPage(page);
    meanwhile();
    if (busy == nullptr) {
        work();
        meanwhile();
        return;
    }
    std::vector<HeldInput> held;
    std::exception_ptr failure;
    {
        InputHold hold(busy);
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
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        held = hold.Take();
    }
    busy->HoldInput(std::move(held));
    if (failure) {
        std::rethrow_exception(failure);
    }
    meanwhile();
}

QWidget* PageWindow(PageHandle page) {
    return AsQtPage(page);
}

void ReturnTo(QWidget* owner) {
    if (owner != nullptr && owner->isVisible()) {
        owner->activateWindow();
    }
}

void Tell(QWidget* parent, const QString& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, caption, QFile::decodeName(text.c_str()), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    ReturnTo(parent);
}

} // namespace corvane::qt
