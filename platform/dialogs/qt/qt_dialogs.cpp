#include "platform/dialogs/qt/qt_dialogs.h"

#include "platform/dialogs/chooser_places.h"
#include "platform/dialogs/qt/desktop_integration.h"
#include "platform/files/file_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

constexpr unsigned MessageButtonsMask = 0x0F;
constexpr unsigned MessageIconMask = 0xF0;

// Text is single-byte: one character is one byte, and a character without a byte of its
// own reads as '?'.
std::string ToSingleByte(const QString& text) {
    std::string bytes;
    for (const char32_t code : text.toUcs4()) {
        bytes.push_back(code < 0x100 ? static_cast<char>(code) : '?');
    }
    return bytes;
}

QString FromSingleByte(const char* text) {
    return text != nullptr ? QString::fromLatin1(text) : QString();
}

// Paths are the file system's bytes, which Qt reads and writes in the locale's encoding.
std::string PathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Pixels per dialog unit: a quarter of the font's average character width across, an
// eighth of its height down.
struct Scale {
    double x;
    double y;
};

Scale FontScale(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           52.0;
    return {average / 4.0, metrics.height() / 8.0};
}

int ToPixels(int units, double perUnit) {
    return static_cast<int>(std::lround(units * perUnit));
}

// Each edge is mapped on its own, so neighbouring controls keep their common edges.
QRect MapToPixels(int x, int y, int width, int height, Scale scale) {
    const int left = ToPixels(x, scale.x);
    const int top = ToPixels(y, scale.y);
    return {left, top, ToPixels(x + width, scale.x) - left, ToPixels(y + height, scale.y) - top};
}

// Trailing blanks take no room on screen.
QString VisibleText(const ControlTemplate& control) {
    QString text = FromSingleByte(control.text);
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

// Qt's line edit keeps this many pixels free inside its frame on either side.
constexpr int LineEditInnerMargin = 2;

// The pixels a control needs to show its text whole in the toolkit's style.
QSizeF TextRoom(const ControlTemplate& control, const QWidget& widget, Scale scale) {
    const QFontMetricsF metrics(widget.font());
    const QStyle* style = widget.style();
    const double frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
    const double text = metrics.horizontalAdvance(VisibleText(control));
    switch (control.kind) {
    case ControlKind::PushButton:
        return {text + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget) + 2 * frame,
                metrics.height() + 2 * frame};
    case ControlKind::AutoRadioButton:
        return {static_cast<double>(widget.sizeHint().width()), metrics.height()};
    case ControlKind::GroupBox:
        return {static_cast<double>(widget.minimumSizeHint().width()), metrics.height()};
    case ControlKind::StaticText:
        return {text, metrics.height()};
    case ControlKind::Edit:
        // Its width in dialog units is room for text: as many average characters as a
        // quarter of it, with the frame and the inner margins on top.
        return {control.width * scale.x + 2 * (frame + LineEditInnerMargin) + 1,
                metrics.height() + 2 * frame + 2};
    case ControlKind::Picture:
        break; // shown at its own pixel size
    }
    return {0.0, 0.0};
}

// A widget of the control's kind and text, made only to be measured.
std::unique_ptr<QWidget> Probe(const ControlTemplate& control) {
    const QString text = FromSingleByte(control.text);
    switch (control.kind) {
    case ControlKind::PushButton:
        return std::make_unique<QPushButton>(text);
    case ControlKind::AutoRadioButton:
        return std::make_unique<QRadioButton>(text);
    case ControlKind::GroupBox:
        return std::make_unique<QGroupBox>(text);
    case ControlKind::Edit:
        return std::make_unique<QLineEdit>(text);
    case ControlKind::StaticText:
    case ControlKind::Picture:
        break;
    }
    return std::make_unique<QLabel>(text);
}

// How much every page of the module must grow beyond the font's dialog units so that each
// control of each template has room for its text. One factor for the whole module keeps
// the wizard's pages one size, as their templates are.
double ModuleGrowth(const ModuleInstance& module, Scale scale) {
    double growth = 1.0;
    for (const DialogTemplate& dialog : module.dialogs) {
        for (const ControlTemplate& control : dialog.controls) {
            if (control.kind == ControlKind::Picture) {
                continue;
            }
            const QSizeF room = TextRoom(control, *Probe(control), scale);
            // One pixel more: rounding the edges may take one away.
            if (control.width > 0) {
                growth = std::max(growth, (room.width() + 1) / (control.width * scale.x));
            }
            if (control.height > 0) {
                growth = std::max(growth, (room.height() + 1) / (control.height * scale.y));
            }
        }
    }
    return growth;
}

void ReturnTo(QWidget* owner);

// A refusal as the dialog services word it; the names in it are the file system's bytes.
void Tell(QWidget* parent, const QString& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, caption, QFile::decodeName(text.c_str()), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    ReturnTo(parent);
}

// The chosen files in the order the dialog lists them: by name, digits by their value,
// letters in either case alike. The dialog's own selection gives them in the order they
// were clicked until its list sorts itself again (it does so while it still learns about
// the files), and in list order after that; which one a choice gets must not hang on
// that timing.
QStringList InListOrder(QStringList files) {
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(files.begin(), files.end(), [&collator](const QString& left, const QString& right) {
        const QString leftName = QFileInfo(left).fileName();
        const QString rightName = QFileInfo(right).fileName();
        const int order = collator.compare(leftName, rightName);
        return order != 0 ? order < 0 : leftName < rightName;
    });
    return files;
}

// How often a busy page hears how the work goes: 20 times a second.
constexpr int BusyTickMs = 50;

// A click, key or close request that reached a busy page, kept to be delivered later.
struct HeldInput {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
};

// A copy of an input event, or none for events that are not held. Pointer events are
// made anew from their values: the toolkit goes on changing the point data they share.
std::unique_ptr<QEvent> HeldCopy(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        auto copy = std::make_unique<QMouseEvent>(
            mouse->type(), mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
            mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        copy->setTimestamp(mouse->timestamp());
        return copy;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        return std::make_unique<QWheelEvent>(
            wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
            wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
            wheel->source(), wheel->pointingDevice());
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return std::unique_ptr<QEvent>(event->clone());
    case QEvent::Close:
        return std::make_unique<QCloseEvent>();
    default:
        return nullptr;
    }
}

// While it lives, the input for one window (its widgets, and the window the window
// system knows) is held instead of delivered.
class InputHold final : public QObject {
public:
    explicit InputHold(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    std::vector<HeldInput> Take() { return std::exchange(held_, {}); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!ForWindow(receiver)) {
            return false;
        }
        std::unique_ptr<QEvent> copy = HeldCopy(event);
        if (copy == nullptr) {
            return false;
        }
        held_.push_back(HeldInput{receiver, std::move(copy)});
        if (event->type() == QEvent::Close) {
            event->ignore(); // the window stays; the request comes again later
        }
        return true;
    }

private:
    bool ForWindow(QObject* receiver) const {
        if (receiver->isWidgetType()) {
            return static_cast<QWidget*>(receiver)->window() == window_;
        }
        return receiver->isWindowType() && receiver == window_->windowHandle();
    }

    QWidget* window_;
    std::vector<HeldInput> held_;
};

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
            if ((control.flags & GroupStart) != 0) {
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
                button->setDefault((control.flags & DefaultButton) != 0);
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
                edit->setFrame((control.flags & Border) != 0);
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
                    pixmap.loadFromData(bitmap->bmp.data(), static_cast<uint>(bitmap->bmp.size()),
                                        "BMP");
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
                widget->setFocusPolicy((control.flags & TabStop) != 0 ? Qt::StrongFocus
                                                                      : Qt::ClickFocus);
            } else {
                widget->setFocusPolicy(Qt::NoFocus);
            }
            if (IsButton(control.kind)) {
                widget->installEventFilter(this);
            }
            if ((control.flags & Disabled) != 0) {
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
                (control.flags & DefaultButton) != 0 && controls_[index]->isEnabled()) {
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
            return pixmap.size();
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
        const bool sizable = (style & ModalFrame) == 0 && offers("Size");
        Qt::WindowFlags flags = parentWidget() != nullptr ? Qt::Dialog : Qt::Window;
        flags |= Qt::CustomizeWindowHint;
        if ((style & CaptionBar) != 0) {
            flags |= Qt::WindowTitleHint;
        }
        if ((style & corvane::WindowMenu) != 0) {
            flags |= Qt::WindowSystemMenuHint;
            if (offers("Close")) {
                flags |= Qt::WindowCloseButtonHint;
            }
            if ((style & MinimizeBox) != 0 && offers("Minimize")) {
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

// Once a window the page owns has closed, the keyboard goes back to the page, with its
// focus where it was; not every platform hands activation back by itself.
void ReturnTo(QWidget* owner) {
    if (owner != nullptr && owner->isVisible()) {
        owner->activateWindow();
    }
}

std::string UserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {};
    }
    return found->pw_name;
}

// Home, Desktop, Documents, the user's volumes and the root, as they are now: a stick
// plugged in since the last choice is there.
QList<QUrl> SidebarPlaces() {
    std::vector<std::string> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) {
            mounts.push_back(PathBytes(volume.rootPath()));
        }
    }
    std::vector<std::string> userFolders;
    for (const auto location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        userFolders.push_back(PathBytes(QStandardPaths::writableLocation(location)));
    }
    QList<QUrl> urls;
    for (const std::string& place :
         ChooserPlaces(PathBytes(QDir::homePath()), userFolders, mounts, UserName())) {
        urls.append(QUrl::fromLocalFile(QFile::decodeName(place.c_str())));
    }
    return urls;
}

std::vector<std::string> PathsBytes(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& file : files) {
        paths.push_back(PathBytes(QFileInfo(file).absoluteFilePath()));
    }
    return paths;
}

// Qt's own file dialog with the promises of the request: a choice in one folder, and no
// file the program could not rewrite.
class ChoiceDialog final : public QFileDialog {
public:
    ChoiceDialog(QWidget* parent, const OpenFileRequest& request)
        : QFileDialog(parent), request_(request) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (request.filterPattern != nullptr) {
            // The pattern in the last parentheses is what matches; the rest is shown.
            const QString pattern = FromSingleByte(request.filterPattern);
            const QString shown =
                request.filterText != nullptr ? FromSingleByte(request.filterText) : pattern;
            setOption(QFileDialog::HideNameFilterDetails);
            setNameFilter(QStringLiteral("%1 (%2)").arg(shown, pattern));
        }
        setSidebarUrls(SidebarPlaces());
        FitSidebar();
        setDirectory(request.initialDirectory != nullptr
                         ? QFile::decodeName(request.initialDirectory)
                         : QDir::currentPath());
        FitColumns();
    }

    void accept() override {
        const QStringList files = selectedFiles();
        const auto isFile = [](const QString& path) {
            const QFileInfo info(path);
            return info.exists() && !info.isDir();
        };
        // Missing names and folders are the dialog's own: it says so, or opens the folder.
        if (files.isEmpty() || !std::all_of(files.begin(), files.end(), isFile)) {
            QFileDialog::accept();
            return;
        }
        const std::string refusal = ChoiceRefusal(request_, PathsBytes(files));
        if (!refusal.empty()) {
            Tell(this, windowTitle(), refusal);
            return;
        }
        QFileDialog::accept();
    }

private:
    // Every place's name shown whole, up to a third of the dialog; the list keeps its room.
    void FitSidebar() {
        auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
        if (sidebar == nullptr) {
            return;
        }
        const int frame = 2 * sidebar->frameWidth();
        const int needed = std::min(sidebar->sizeHintForColumn(0) + frame +
                                        sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                    width() / 3);
        const int grown = needed - sidebar->sizeHint().width();
        sidebar->setMinimumWidth(needed);
        if (grown > 0) {
            resize(width() + grown, height());
        }
    }

    // Size, type and date as wide as their longest text, the name in the rest.
    void FitColumns() {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view == nullptr) {
            return;
        }
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }

    const OpenFileRequest& request_;
};

} // namespace

QtDialogBackend::QtDialogBackend() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
}

bool QtDialogBackend::ShowDialog(const ModuleInstance& module, const DialogTemplate& dialog,
                                 PageHandle owner, PageHandler handler) {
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

void QtDialogBackend::ShowCursor(Cursor cursor) {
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

void QtDialogBackend::ShowProgress(double share) {
    if (share != shownShare_) {
        PublishLauncherProgress(share, true);
        shownShare_ = share;
    }
}

void QtDialogBackend::HideProgress() {
    if (shownShare_ >= 0.0) {
        PublishLauncherProgress(shownShare_, false);
        shownShare_ = -1.0;
    }
}

void QtDialogBackend::ShowNotification(const char* summary, const char* body) {
    SendDesktopNotification(QString::fromLocal8Bit(summary), QString::fromLocal8Bit(body));
}

QtDialogBackend::~QtDialogBackend() {
    if (QCoreApplication::instance() != nullptr) {
        FlushDesktopMessages();
    }
}

int QtDialogBackend::ShowMessageBox(PageHandle owner, const char* text, const char* caption,
                                    unsigned style) {
    QMessageBox box(AsQtPage(owner));
    box.setWindowTitle(FromSingleByte(caption));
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
        ReturnTo(AsQtPage(owner));
        return box.clickedButton() == yes ? AnswerYes : AnswerNo;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    ReturnTo(AsQtPage(owner));
    return AnswerOk;
}

bool QtDialogBackend::GetOpenFileName(PageHandle owner, OpenFileRequest& request) {
    if (request.file == nullptr || request.fileCapacity == 0) {
        return false;
    }
    QWidget* parent = AsQtPage(owner);
    ChoiceDialog dialog(parent, request);
    const int result = dialog.exec();
    ReturnTo(parent);
    if (result != QDialog::Accepted) {
        return false;
    }
    const QStringList files = InListOrder(dialog.selectedFiles());
    if (files.isEmpty()) {
        return false;
    }
    std::string refusal;
    if (!TakeChoice(request, PathsBytes(files), refusal)) {
        Tell(parent, dialog.windowTitle(), refusal);
        return false;
    }
    return true;
}

} // namespace corvane
