// What the views of a run's folder are told once a file bears its new content: a file
// manager that carries a thumbnail through the swap's two renames, or finds the old one
// in the user's cache, would go on showing the old content under the name, and the cache
// would keep a picture of a file that is now encrypted.
#pragma once

#include "files/thumbnail_cache.h"

#include <string>
#include <vector>

namespace corvane {

class FolderViews {
public:
    // Nothing to tell: ForgetThumbnails does nothing.
    FolderViews() = default;
    // `folderPaths`: the absolute paths by which views may know the folder.
    FolderViews(ThumbnailCache cache, std::vector<std::string> folderPaths)
        : cache_(std::move(cache)), folderPaths_(std::move(folderPaths)) {}

    // Removes from the cache the thumbnails of `name` in the folder, and of its temporary
    // name, which bore the original through the swap: a view that moved the original's
    // thumbnail along with it finds none, and asks for the new content's. Called from the
    // worker whose turn it is; reads only this value.
    void ForgetThumbnails(const std::string& name) const;

    // Once the run is over: removes what a thumbnailer left half made of these names in
    // the folder, and of their temporary names (a picture of the original, made while it
    // bore one), with one listing of each of the cache's folders.
    void ForgetLeftovers(const std::vector<std::string>& names) const;

private:
    ThumbnailCache cache_;
    std::vector<std::string> folderPaths_;
};

// The views of the folder chosen as `directory`, with the user's cache from the process's
// environment: read once, on the thread that starts the run. A folder whose path is not
// absolute is known to no view by it.
FolderViews ViewsOfFolder(const std::string& directory);

} // namespace corvane
