#include "ui/qt/qt_page_layout.h"

#include "ui/qt/qt_geometry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <cstddef>

namespace corvane::qt {

namespace {

// A picture with a slot in the template fills it, scaled smoothly to this screen's
// dialog units; one without keeps its pixel size. Returns the size it takes.
QSize FitPicture(QLabel& picture, QSize slot, qreal ratio) {
    const QPixmap pixmap = picture.pixmap();
    if (pixmap.isNull() || slot.isEmpty()) {
        return pixmap.deviceIndependentSize().toSize();
    }
    QPixmap scaled = pixmap.scaled(slot * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    picture.setPixmap(scaled);
    return slot;
}

} // namespace

QSize LayControls(const std::vector<QWidget*>& controls, const DialogTemplate& dialog,
                  const ModuleInstance& module, const QFont& font, qreal pixelRatio) {
    Scale scale = FontScale(font);
    const double growth = ModuleGrowth(module, scale);
    scale = {scale.x * growth, scale.y * growth};
    for (std::size_t index = 0; index < controls.size(); ++index) {
        const ControlTemplate& control = dialog.controls[index];
        QRect place = MapToPixels(control.x, control.y, control.width, control.height, scale);
        if (control.kind == ControlKind::Picture) {
            place.setSize(
                FitPicture(*static_cast<QLabel*>(controls[index]), place.size(), pixelRatio));
        }
        controls[index]->setGeometry(place);
    }
    return MapToPixels(0, 0, dialog.width, dialog.height, scale).size();
}

void PlacePage(QWidget* page, const QWidget* owner) {
    if (owner != nullptr) {
        page->move(owner->mapToGlobal(QPoint(0, 0)));
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        page->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, page->size(),
                                              screen->availableGeometry()));
    }
}

} // namespace corvane::qt
