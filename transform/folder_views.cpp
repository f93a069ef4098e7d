#include "transform/folder_views.h"

#include "transform/temporary_file.h"

#include <climits>
#include <cstdlib>

namespace corvane {

void FolderViews::ForgetThumbnails(const std::string& name) const {
    if (cache_.folders() == 0) {
        return;
    }
    const std::string temporaryName = TemporaryName(name);
    for (const std::string& folder : folderPaths_) {
        cache_.Forget(folder + name);
        cache_.Forget(folder + temporaryName);
    }
}

void FolderViews::ForgetLeftovers(const std::vector<std::string>& names) const {
    if (cache_.folders() == 0 || names.empty()) {
        return;
    }
    std::vector<std::string> paths;
    for (const std::string& folder : folderPaths_) {
        for (const std::string& name : names) {
            paths.push_back(folder + name);
            paths.push_back(folder + TemporaryName(name));
        }
    }
    cache_.ForgetLeftovers(paths);
}

FolderViews ViewsOfFolder(const std::string& directory) {
    if (directory.empty() || directory.front() != '/') {
        return {};
    }
    const auto withSeparator = [](std::string path) {
        if (path.back() != '/') {
            path += '/';
        }
        return path;
    };
    std::vector<std::string> paths{withSeparator(directory)};
    // A view opened through a link knows the files by the link's path, one opened
    // elsewhere by the folder's own.
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved) != nullptr) {
        const std::string own = withSeparator(resolved);
        if (own != paths.front()) {
            paths.push_back(own);
        }
    }
    return FolderViews(ThumbnailCache::OfUser(), std::move(paths));
}

} // namespace corvane
