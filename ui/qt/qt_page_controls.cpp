#include "ui/qt/qt_page_controls.h"

#include "ui/qt/qt_accessibility.h"
#include "ui/qt/qt_text.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <cstddef>
#include <map>

namespace corvane::qt {

namespace {

QWidget* MakeControl(QWidget* page, const ModuleInstance& module, const ControlTemplate& control,
                     QButtonGroup*& group, const std::function<void(int id)>& pressed) {
    const QString text = FromSingleByte(control.text);
    const int id = control.id;
    switch (control.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, page);
        // Enter is the page's business (its key routing), not the toolkit's.
        button->setAutoDefault(false);
        button->setDefault((control.flags & ControlFlag::DefaultButton) != 0);
        QObject::connect(button, &QPushButton::clicked, page, [pressed, id] { pressed(id); });
        return button;
    }
    case ControlKind::AutoRadioButton: {
        auto* radio = new QRadioButton(text, page);
        if (group == nullptr) {
            group = new QButtonGroup(page);
        }
        group->addButton(radio);
        QObject::connect(radio, &QRadioButton::clicked, page, [pressed, id] { pressed(id); });
        return radio;
    }
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(text, page);
        // A frame behind the controls it surrounds; clicks go through to them.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, page);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, page);
        edit->setFrame((control.flags & ControlFlag::Border) != 0);
        // A disabled edit still shows its text to be read (the key page's key): only its
        // background tells that it takes no input.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text,
                         palette.color(QPalette::Active, QPalette::Text));
        edit->setPalette(palette);
        return edit;
    }
    case ControlKind::Picture: {
        auto* picture = new QLabel(page);
        QPixmap pixmap;
        if (const BitmapResource* bitmap = FindBitmap(module, control.bitmap)) {
            // Scaled from the larger drawing where there is one: a screen with more pixels
            // then gets detail, not enlarged pixels.
            const auto& bytes = bitmap->detailBmp.empty() ? bitmap->bmp : bitmap->detailBmp;
            pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "BMP");
            if (!pixmap.isNull() && bitmap->width > 0) {
                pixmap.setDevicePixelRatio(qreal(pixmap.width()) / bitmap->width);
            }
        }
        picture->setPixmap(pixmap);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return picture;
    }
    }
    return nullptr;
}

} // namespace

std::vector<QWidget*> BuildControls(QWidget* page, const ModuleInstance& module,
                                    const DialogTemplate& dialog,
                                    const std::function<void(int id)>& pressed,
                                    QObject* buttonKeys) {
    std::vector<QWidget*> controls;
    std::map<std::size_t, QButtonGroup*> groups; // by the index that starts the group
    std::size_t groupStart = 0;
    for (std::size_t index = 0; index < dialog.controls.size(); ++index) {
        const ControlTemplate& control = dialog.controls[index];
        if ((control.flags & ControlFlag::GroupStart) != 0) {
            groupStart = index;
        }
        QWidget* widget = MakeControl(page, module, control, groups[groupStart], pressed);
        widget->setObjectName(control.id != NoControlId
                                  ? QStringLiteral("control-%1").arg(control.id)
                                  : QStringLiteral("item-%1").arg(index));
        if (TakesFocus(control.kind)) {
            widget->setFocusPolicy((control.flags & ControlFlag::TabStop) != 0 ? Qt::StrongFocus
                                                                               : Qt::ClickFocus);
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        if (IsButton(control.kind)) {
            widget->installEventFilter(buttonKeys);
        }
        if ((control.flags & ControlFlag::Disabled) != 0) {
            widget->setEnabled(false);
        }
        controls.push_back(widget);
    }
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (dialog.controls[index].kind == ControlKind::GroupBox) {
            controls[index]->lower();
        }
    }
    NameControls(dialog, controls);
    MarkDefaultButton(controls, dialog);
    return controls;
}

void MarkDefaultButton(const std::vector<QWidget*>& controls, const DialogTemplate& dialog) {
    int marked = -1;
    for (std::size_t index = 0; index < controls.size() && marked < 0; ++index) {
        const ControlTemplate& control = dialog.controls[index];
        if (control.kind == ControlKind::PushButton &&
            (control.flags & ControlFlag::DefaultButton) != 0 && controls[index]->isEnabled()) {
            marked = static_cast<int>(index);
        }
    }
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (auto* button = qobject_cast<QPushButton*>(controls[index])) {
            button->setDefault(static_cast<int>(index) == marked);
        }
    }
}

std::string ControlText(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return ToSingleByte(button->text());
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return ToSingleByte(edit->text());
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return ToSingleByte(label->text());
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) {
        return ToSingleByte(box->title());
    }
    return {};
}

void SetControlText(QWidget* control, const std::string& text) {
    const QString shown = FromSingleByte(text.c_str());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(shown);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(shown);
        edit->setCursorPosition(0); // show the text from its start
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(shown);
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
        box->setTitle(shown);
    }
}

void SetButtonChecked(QWidget* control, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(control);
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

bool ButtonChecked(const QWidget* control) {
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    return button != nullptr && button->isCheckable() && button->isChecked();
}

} // namespace corvane::qt
