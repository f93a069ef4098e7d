// An open file that closes itself: each path out of a function that opened it gives it up
// once, and a handle moved on is never closed twice.
#pragma once

#include "files/file_services.h"

namespace corvane {

class OwnedFile {
public:
    OwnedFile() = default;
    explicit OwnedFile(FileHandle handle) : handle_(handle) {}
    OwnedFile(OwnedFile&& other) noexcept : handle_(other.release()) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    ~OwnedFile();

    FileHandle get() const { return handle_; }
    bool valid() const { return handle_ != InvalidFileHandle; }

    // Gives the handle up without closing it; the caller closes it.
    FileHandle release();

    // Closes the file now, where the caller must know whether the close went through;
    // success when nothing was open.
    FileResult Close();

private:
    FileHandle handle_ = InvalidFileHandle;
};

} // namespace corvane
