// An open folder that closes itself, as OwnedFile is for files: a run holds its own, so
// that nothing another thread does with the folder it came from can close or swap it.
#pragma once

#include "files/file_services.h"

namespace corvane {

class OwnedFolder {
public:
    OwnedFolder() = default;
    explicit OwnedFolder(FolderHandle handle) : handle_(handle) {}
    OwnedFolder(OwnedFolder&& other) noexcept : handle_(other.release()) {}
    OwnedFolder& operator=(OwnedFolder&& other) noexcept;
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    ~OwnedFolder();

    FolderHandle get() const { return handle_; }
    bool valid() const { return handle_ != InvalidFolderHandle; }

    // Gives the handle up without closing it; the caller closes it.
    FolderHandle release();

    // Closes the folder now: success when nothing was open.
    FileResult Close();

private:
    FolderHandle handle_ = InvalidFolderHandle;
};

} // namespace corvane
