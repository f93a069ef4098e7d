#include "platform/dialogs/qt/qt_file_chooser.h"

#include "platform/dialogs/chooser_places.h"
#include "platform/dialogs/qt/qt_activation.h"
#include "platform/dialogs/qt/qt_message_box.h"
#include "platform/dialogs/qt/qt_text.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace corvane::qt {

namespace {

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

bool ChooseFiles(QWidget* parent, OpenFileRequest& request) {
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

} // namespace corvane::qt
