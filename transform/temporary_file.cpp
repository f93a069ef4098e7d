#include "transform/temporary_file.h"

#include <cerrno>
#include <utility>

namespace corvane {

std::optional<TemporaryFile> CreateTemporaryFile(FileAt at) {
    OwnedFile file(
        OpenFile(at, FileAccess::Write, FileDisposition::CreateNew, CreatePermissions::OwnerOnly));
    if (!file.valid()) {
        return std::nullopt;
    }
    FileEntry made;
    if (!InspectFile(file.get(), made)) {
        file.Close();
        DeleteFile(at);
        return std::nullopt;
    }
    return TemporaryFile{at, std::move(file), made};
}

std::optional<TemporaryFile> AdoptTemporaryFile(FileAt at, OwnedFile file) {
    FileEntry made;
    if (!file.valid() || !InspectFile(file.get(), made)) {
        return std::nullopt;
    }
    return TemporaryFile{at, std::move(file), made};
}

bool StillNames(FileAt file, const FileEntry& made) {
    FileEntry now;
    return LookupFile(file, now) && now.device == made.device && now.inode == made.inode;
}

void DiscardTemporaryFile(TemporaryFile& temporary) {
    if (StillNames(temporary.at, temporary.made)) {
        DeleteFile(temporary.at);
    }
    temporary.file.Close();
}

bool ReplaceName(const TemporaryFile& temporary, FileAt name) {
    return ReplaceFile(temporary.at, name);
}

bool ExchangeNames(FileAt name, const TemporaryFile& temporary) {
    return ExchangeFiles(name, temporary.at);
}

bool ExchangeUnsupported() {
    return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
}

MoveResult MoveIntoName(FolderHandle folder, FileAt name, const TemporaryFile& temporary) {
    if (!DeleteFile(name)) {
        return MoveResult::DeleteFailed;
    }
    if (!RenameFile(temporary.at, name)) {
        return MoveResult::RenameFailed;
    }
    FlushFolder(folder);
    return MoveResult::Moved;
}

} // namespace corvane
