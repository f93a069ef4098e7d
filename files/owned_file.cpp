#include "files/owned_file.h"

#include <utility>

namespace corvane {

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.release();
    }
    return *this;
}

OwnedFile::~OwnedFile() {
    Close();
}

FileHandle OwnedFile::release() {
    return std::exchange(handle_, InvalidFileHandle);
}

FileResult OwnedFile::Close() {
    const FileHandle handle = release();
    return handle == InvalidFileHandle ? FileResult::Done(FileCall::Close) : CloseFile(handle);
}

} // namespace corvane
