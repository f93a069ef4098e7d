#include "transform/temporary_file.h"

#include "files/random_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace corvane {

std::string TemporaryName(const std::string& name) {
    return "Temporary" + name;
}

std::optional<TemporaryFile> CreateTemporaryFile(FileAt at, FileResult* result) {
    FileResult created = FileResult::Done(FileCall::Open);
    OwnedFile file(OpenFile(at, FileAccess::Write, FileDisposition::CreateNew,
                            CreatePermissions::OwnerOnly, &created));
    FileEntry made;
    if (file.valid()) {
        created = InspectFile(file.get(), made);
        if (!created) {
            file.Close();
            DeleteFile(at);
        }
    }
    if (result != nullptr) {
        *result = created;
    }
    if (!created) {
        return std::nullopt;
    }
    return TemporaryFile{at.folder, at.name, std::move(file), made};
}

std::optional<TemporaryFile> CreateFreshTemporaryFile(FolderHandle folder,
                                                      const std::string& stem) {
    constexpr int FreshNameTries = 16;
    for (int attempt = 0; attempt < FreshNameTries; ++attempt) {
        std::uint32_t word = 0;
        if (!DrawRandomWord(word)) {
            // Any name will do where no random word can be had: the creation is exclusive.
            word = static_cast<std::uint32_t>(attempt);
        }
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
        const std::string name = stem + "." + digits;
        FileResult created = FileResult::Done(FileCall::Open);
        std::optional<TemporaryFile> made = CreateTemporaryFile({folder, name.c_str()}, &created);
        if (made || created.error != EEXIST) {
            return made;
        }
    }
    return std::nullopt;
}

std::optional<TemporaryFile> AdoptTemporaryFile(FileAt at, OwnedFile file, const FileEntry& made) {
    if (!file.valid()) {
        return std::nullopt;
    }
    return TemporaryFile{at.folder, at.name, std::move(file), made};
}

bool StillNames(FileAt file, const FileEntry& made) {
    FileEntry now;
    return LookupFile(file, now) && now.device == made.device && now.inode == made.inode;
}

void DiscardTemporaryFile(TemporaryFile& temporary) {
    if (StillNames(temporary.At(), temporary.made)) {
        DeleteFile(temporary.At());
    }
    // Closed last: while the file is open its inode number cannot be reused, so the comparison
    // above cannot match a newer file.
    temporary.file.Close();
}

FileResult ReplaceName(const TemporaryFile& temporary, FileAt name) {
    return ReplaceFile(temporary.At(), name);
}

ExchangeResult ExchangeNames(FileAt name, const TemporaryFile& temporary) {
    const FileResult exchanged = ExchangeFiles(name, temporary.At());
    if (exchanged) {
        return ExchangeResult::Swapped;
    }
    const int error = exchanged.error;
    return error == EINVAL || error == ENOTSUP || error == ENOSYS ? ExchangeResult::Unsupported
                                                                  : ExchangeResult::Failed;
}

MoveResult MoveIntoName(FileAt name, const TemporaryFile& temporary) {
    if (!DeleteFile(name)) {
        return MoveResult::DeleteFailed;
    }
    if (!RenameFile(temporary.At(), name)) {
        return MoveResult::RenameFailed;
    }
    return MoveResult::Moved;
}

} // namespace corvane
