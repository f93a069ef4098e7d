// The program's seven templates as real widgets, each opened by its own handler: caption,
// controls, starting states, focus, proportions, room for every text, and a frame that
// can be minimised and closed but neither resized nor maximised.
#include "app/about_bitmap.h"
#include "app/about_box.h"
#include "app/file_choice_pages.h"
#include "app/key_production_page.h"
#include "app/main_menu_page.h"
#include "app/page_templates.h"
#include "app/run_pages.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/page_checks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace corvane {

namespace {

struct ProgramPage {
    int templateId;
    PageHandler handler;
    int focused; // the control with the keyboard focus once the page is open
    bool minimizable;
};

const std::vector<ProgramPage>& ProgramPages() {
    static const std::vector<ProgramPage> pages = {
        {MainMenuPageId, MainMenuHandler, MainMenuNextStep, true},
        {KeyProductionPageId, KeyProductionHandler, CommandCancel, true},
        {EncryptChoicePageId, EncryptChoiceHandler, EncryptChoiceTraits.choose, true},
        {EncryptRunPageId, EncryptRunHandler, EncryptRunTraits.keyEdit, true},
        {DecryptChoicePageId, DecryptChoiceHandler, DecryptChoiceTraits.choose, true},
        {DecryptRunPageId, DecryptRunHandler, DecryptRunTraits.keyEdit, true},
        {AboutBoxId, AboutBoxHandler, CommandOk, false},
    };
    return pages;
}

// The widget drawn for a control is of its kind and shows its text; `drawnDefault` tells
// whether a push button is to be drawn as the page's default.
void ExpectControl(const QWidget* widget, const ControlTemplate& control, bool drawnDefault) {
    const QString text = QString::fromLatin1(control.text);
    switch (control.kind) {
    case ControlKind::PushButton: {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), text);
        EXPECT_EQ(button->isDefault(), drawnDefault);
        break;
    }
    case ControlKind::AutoRadioButton: {
        const auto* radio = qobject_cast<const QRadioButton*>(widget);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->text(), text);
        break;
    }
    case ControlKind::GroupBox: {
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), text);
        break;
    }
    case ControlKind::StaticText: {
        const auto* label = qobject_cast<const QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        break;
    }
    case ControlKind::Edit: {
        const auto* edit = qobject_cast<const QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), text);
        EXPECT_EQ(edit->hasFrame(), (control.flags & ControlFlag::Border) != 0);
        break;
    }
    case ControlKind::Picture: {
        const auto* picture = qobject_cast<const QLabel*>(widget);
        ASSERT_NE(picture, nullptr);
        const BitmapResource* bitmap = FindBitmap(ProgramModule(), control.bitmap);
        ASSERT_NE(bitmap, nullptr);
        // Its slot's edges are checked with the page's proportions; the bitmap fills it,
        // scaled smoothly from the larger drawing of the same picture, so that a screen
        // with more pixels gets detail rather than enlarged pixels.
        const QImage drawn = picture->pixmap().toImage();
        EXPECT_EQ(picture->pixmap().deviceIndependentSize().toSize(), picture->size());
        QImage original;
        ASSERT_TRUE(
            original.loadFromData(bitmap->bmp.data(), static_cast<int>(bitmap->bmp.size()), "BMP"));
        EXPECT_EQ(original.size(), QSize(bitmap->width, bitmap->height));
        QImage detail;
        ASSERT_TRUE(detail.loadFromData(bitmap->detailBmp.data(),
                                        static_cast<int>(bitmap->detailBmp.size()), "BMP"));
        EXPECT_EQ(detail.size(), original.size() * AboutBitmapDetail);
        // The same drawing: shrunk to the small one's size, at most a few pixels differ
        // there, where an edge fell on the other side of a pixel's centre.
        const QImage shrunk =
            detail.scaled(original.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        for (int y = 0; y < original.height(); ++y) {
            for (int x = 0; x < original.width(); ++x) {
                const QColor a = original.pixelColor(x, y);
                const QColor b = shrunk.pixelColor(x, y);
                differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                         std::abs(a.blue() - b.blue()) >
                                     96
                                 ? 1
                                 : 0;
            }
        }
        EXPECT_LT(differing, original.width() * original.height() / 20);
        QPixmap detailPixmap;
        detailPixmap.loadFromData(bitmap->detailBmp.data(),
                                  static_cast<uint>(bitmap->detailBmp.size()), "BMP");
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
                  detailPixmap.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32));
        break;
    }
    }
    EXPECT_EQ(widget->isEnabled(), (control.flags & ControlFlag::Disabled) == 0);
}

TEST(ProgramPages, EveryTemplateBuildsWithItsControlsStatesAndRoomForItsTexts) {
    std::vector<QSize> pageSizes; // of the six wizard pages, which share one template size
    for (const ProgramPage& page : ProgramPages()) {
        const DialogTemplate* dialog = FindDialogTemplate(ProgramModule(), page.templateId);
        ASSERT_NE(dialog, nullptr);
        SCOPED_TRACE(dialog->caption);
        const std::string problems = PlayModals(
            {OnPage(page.templateId, "look at the page",
                    [&](QWidget* w) {
                        EXPECT_EQ(w->windowTitle(), dialog->caption);
                        // Drawn as the default: the first enabled button marked so.
                        bool defaultSeen = false;
                        for (std::size_t index = 0; index < dialog->controls.size(); ++index) {
                            SCOPED_TRACE(index);
                            const ControlTemplate& control = dialog->controls[index];
                            const bool drawnDefault =
                                !defaultSeen && (control.flags & ControlFlag::DefaultButton) != 0 &&
                                (control.flags & ControlFlag::Disabled) == 0;
                            defaultSeen = defaultSeen || drawnDefault;
                            const QWidget* widget = ControlWidget(w, *dialog, index);
                            ASSERT_NE(widget, nullptr);
                            ExpectControl(widget, control, drawnDefault);
                        }
                        const QWidget* focused = QApplication::focusWidget();
                        EXPECT_EQ(focused != nullptr ? focused->objectName() : QString(),
                                  QStringLiteral("control-%1").arg(page.focused));
                        EXPECT_EQ(ProportionFaults(w, *dialog), "");
                        EXPECT_EQ(ClippedTexts(w, *dialog), "");

                        EXPECT_EQ(w->minimumSize(), w->maximumSize());
                        EXPECT_EQ(w->size(), w->minimumSize());
                        const Qt::WindowFlags flags = w->windowHandle()->flags();
                        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
                        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), page.minimizable);
                        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
                        if (page.templateId != AboutBoxId) {
                            pageSizes.push_back(w->size());
                        }
                        PressKey(w, Qt::Key_Escape);
                    })},
            [&] {
                EXPECT_TRUE(ShowDialog(ProgramModule(), page.templateId, nullptr, page.handler));
            });
        EXPECT_EQ(problems, "");
    }
    ASSERT_EQ(pageSizes.size(), 6u);
    EXPECT_EQ(std::count(pageSizes.begin(), pageSizes.end(), pageSizes.front()), 6);
}

} // namespace

} // namespace corvane
