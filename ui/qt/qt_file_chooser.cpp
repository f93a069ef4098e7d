#include "ui/qt/qt_file_chooser.h"

#include "ui/chooser_places.h"
#include "ui/qt/qt_activation.h"
#include "ui/qt/qt_message_box.h"
#include "ui/qt/qt_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMargins>
#include <QMoveEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <pwd.h>
#include <unistd.h>

namespace corvane::qt {

namespace {

// The width of the focus frame, in pixels at scale 1.
constexpr int FocusFrameWidth = 2;

// The least room of a list column, in average letters: a name of 16 shows whole beside its
// icon.
constexpr int NameColumnLetters = 20;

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

// Home, the user's folders (Desktop, Documents, Downloads, Music, Pictures, Videos, by
// their names in user-dirs.dirs), the user's volumes and the root, as they are now: a
// stick plugged in since the last choice is there.
QList<QUrl> SidebarPlaces() {
    std::vector<std::string> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) {
            mounts.push_back(PathBytes(volume.rootPath()));
        }
    }
    std::vector<std::string> userFolders;
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
                                QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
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

// Draws the focus of the dialog's places, list and buttons as a solid frame in the
// highlight colour: the style's own is a faint tint that a user can hardly find. A list
// shows it around itself, as it may have no current row to frame.
class FocusFrameStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameFocusRect) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        DrawFocus(option, painter);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        const bool focusedList = element == CE_ShapedFrame &&
                                 qobject_cast<const QAbstractItemView*>(widget) != nullptr &&
                                 widget->hasFocus();
        const bool focusedButton =
            element == CE_PushButton && option->state.testFlag(State_HasFocus);
        if (focusedList || focusedButton) {
            DrawFocus(option, painter);
        }
    }

private:
    static void DrawFocus(const QStyleOption* option, QPainter* painter) {
        if (!option->state.testFlag(State_KeyboardFocusChange)) {
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Highlight),
                             FocusFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
};

// Repaints a list's frame when it gains or loses the focus: the frame shows the focus,
// and the list itself repaints only its rows.
class FocusRepaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            static_cast<QWidget*>(watched)->update();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Size, type and date of the detail view as wide as their longest text, the name in the
// rest of the list's width, whenever either changes. On a narrow list (a small screen, a
// large scale) the name keeps room for a name of some length and the list scrolls
// sideways, rather than the names vanishing. Not the header's own stretch: the least
// size that would keep the name's room is one for every column, and size and type would
// take it too, out of the name's room.
class NameColumnFit final : public QObject {
public:
    explicit NameColumnFit(QTreeView* view) : QObject(view), view_(view) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        connect(header, &QHeaderView::sectionResized, this, [this](int column) {
            if (column != 0) {
                Fit();
            }
        });
        view->viewport()->installEventFilter(this);
        Fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            Fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Fit() {
        QHeaderView* header = view_->header();
        if (header->count() == 0) {
            return;
        }
        int others = 0;
        for (int column = 1; column < header->count(); ++column) {
            others += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        }
        const int least = view_->fontMetrics().averageCharWidth() * NameColumnLetters;
        const int name = std::max(view_->viewport()->width() - others, least);
        if (header->sectionSize(0) != name) {
            header->resizeSection(0, name);
        }
    }

    QTreeView* view_;
};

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
        ShowFocus();
        FitScreen(parent);
    }

    // The files chosen, in the order the list shows them.
    const QStringList& Chosen() const { return chosen_; }

    void accept() override {
        const QStringList files = ChosenNow();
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
        chosen_ = files;
        // Not through QFileDialog::accept(): it reads the name field again, and a field
        // still naming a folder would open that folder in place of the choice.
        QDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        FitScreen(parentWidget());
    }

    // An X11 window manager frames the window only once it is shown, and the frame then
    // shows as a move and a resize: the dialog fits itself again to the frame it got. A
    // move of the user's own, with the frame unchanged, is left as it is.
    void moveEvent(QMoveEvent* event) override {
        QFileDialog::moveEvent(event);
        RefitToNewFrame();
    }

    void resizeEvent(QResizeEvent* event) override {
        QFileDialog::resizeEvent(event);
        RefitToNewFrame();
    }

private:
    // What the user chose: the files selected in the list, whether by mouse or by keyboard,
    // or, with none selected, the names typed in the name field.
    QStringList ChosenNow() const {
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        auto* model = findChild<QFileSystemModel*>();
        QStringList files;
        if (list != nullptr && model != nullptr && list->selectionModel() != nullptr) {
            for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
                if (!model->isDir(index)) {
                    files.append(model->filePath(index));
                }
            }
        }
        if (files.isEmpty()) {
            files = selectedFiles();
        }
        return InShownOrder(files);
    }

    // The files in the order the list shows them: by its sort column and direction. The
    // list sorts itself a moment after it learns about files; that sort is made now, so
    // that the order does not hang on the timing. Names it does not list come last.
    QStringList InShownOrder(QStringList files) const {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = findChild<QFileSystemModel*>();
        if (view == nullptr || model == nullptr) {
            return files;
        }
        const QHeaderView* header = view->header();
        model->sort(std::max(header->sortIndicatorSection(), 0), header->sortIndicatorOrder());
        const auto row = [model](const QString& file) {
            const QModelIndex index = model->index(QFileInfo(file).absoluteFilePath());
            return index.isValid() ? index.row() : std::numeric_limits<int>::max();
        };
        std::stable_sort(
            files.begin(), files.end(),
            [&row](const QString& left, const QString& right) { return row(left) < row(right); });
        return files;
    }

    // Every place's name shown whole, up to a third of the dialog; the list keeps its room.
    // Its icons at the list's own size, so that a row holds its icon whole.
    void FitSidebar() {
        auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
        if (sidebar == nullptr) {
            return;
        }
        const int icon = sidebar->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, sidebar);
        sidebar->setIconSize(QSize(icon, icon));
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

    void FitColumns() {
        if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView"))) {
            new NameColumnFit(view);
        }
    }

    // The focused control drawn as focused from the first moment, in a frame a user finds.
    void ShowFocus() {
        setAttribute(Qt::WA_KeyboardFocusChange);
        auto* style = new FocusFrameStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(this);
        setStyle(style);
        auto* repaint = new FocusRepaint(this);
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setStyle(style);
            if (qobject_cast<QAbstractItemView*>(child) != nullptr) {
                child->installEventFilter(repaint);
            }
        }
    }

    // Within the screen's available area at any scale, its window frame included, so that
    // Open and Cancel are always on the screen. Until the dialog has a frame of its own the
    // page's frame stands for it: the same window manager drew that one.
    void FitScreen(QWidget* parent) {
        QScreen* screen = isVisible()         ? this->screen()
                          : parent != nullptr ? parent->screen()
                                              : QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        fittedFrame_ = FrameOf(this);
        const bool framed = isVisible() && !fittedFrame_.isNull();
        const QMargins frame =
            framed || parent == nullptr || !parent->isVisible() ? fittedFrame_ : FrameOf(parent);
        const QRect area = screen->availableGeometry();
        const QSize room = area.size().shrunkBy(frame);
        const QSize fitted = size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
        if (fitted != size()) {
            resize(fitted);
        }
        if (isVisible()) {
            QRect outer = geometry().marginsAdded(frame);
            outer.moveLeft(std::clamp(outer.left(), area.left(),
                                      std::max(area.left(), area.right() - outer.width() + 1)));
            outer.moveTop(std::clamp(outer.top(), area.top(),
                                     std::max(area.top(), area.bottom() - outer.height() + 1)));
            if (outer.topLeft() != frameGeometry().topLeft()) {
                move(outer.topLeft());
            }
        }
    }

    void RefitToNewFrame() {
        if (isVisible() && FrameOf(this) != fittedFrame_) {
            FitScreen(parentWidget());
        }
    }

    static QMargins FrameOf(const QWidget* window) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }

    const OpenFileRequest& request_;
    QStringList chosen_;
    QMargins fittedFrame_; // the dialog's own frame when it last fitted the screen
};

} // namespace

bool ChooseFiles(QWidget* parent, OpenFileRequest& request) {
    ChoiceDialog dialog(parent, request);
    const int result = dialog.exec();
    ReturnTo(parent);
    if (result != QDialog::Accepted) {
        return false;
    }
    const QStringList& files = dialog.Chosen();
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

} // namespace corvane::qt
