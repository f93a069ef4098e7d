#include "files/owned_folder.h"

#include <utility>

namespace corvane {

OwnedFolder& OwnedFolder::operator=(OwnedFolder&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.release();
    }
    return *this;
}

OwnedFolder::~OwnedFolder() {
    Close();
}

FolderHandle OwnedFolder::release() {
    return std::exchange(handle_, InvalidFolderHandle);
}

FileResult OwnedFolder::Close() {
    const FolderHandle handle = release();
    return handle == InvalidFolderHandle ? FileResult::Done(FileCall::Close) : CloseFolder(handle);
}

} // namespace corvane
