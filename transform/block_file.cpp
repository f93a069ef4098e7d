#include "transform/block_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <utility>

namespace corvane {

namespace {

// A block as it lies in memory, turned to or from file order (most significant byte
// first); the same swap both ways.
Block InFileOrder(Block block) {
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap64(block);
    } else {
        return block;
    }
}

// The open file is still the one looked up, at the size looked up.
bool SameFile(const FileEntry& looked, const FileEntry& opened) {
    return opened.regular && opened.device == looked.device && opened.inode == looked.inode &&
           opened.size == looked.size;
}

FileResult ReadOpenFile(FileHandle handle, const FileEntry& looked, BlockList& list,
                        const FileEntry& opened, FileMetadata* metadata) {
    if (!SameFile(looked, opened)) {
        return FileResult::Failed(FileCall::Inspect, ESTALE);
    }
    if (metadata != nullptr) {
        if (const FileResult read = ReadMetadata(handle, *metadata); !read) {
            return read;
        }
    }
    // The bytes go straight into the list's storage; what the last block does not receive
    // stays zero, which is the fill. A byte after the looked-up size means the file grew
    // meanwhile: it was not read whole.
    const auto size = static_cast<std::size_t>(looked.size);
    list.resize((size + sizeof(Block) - 1) / sizeof(Block));
    FileResult result = ReadFile(handle, list.data(), size);
    if (result) {
        result = AtEndOfFile(handle, size);
    }
    if (!result) {
        return result;
    }
    for (Block& block : list) {
        block = InFileOrder(block);
    }
    return result;
}

// Blocks go out a slice at a time, turned to file order while the slice is in the cache:
// writing a file never needs a second copy of it in memory.
FileResult WriteInFileOrder(FileHandle handle, const BlockList& list) {
    constexpr std::size_t SliceBlocks = 8192;
    BlockList slice(std::min(list.size(), SliceBlocks));
    for (std::size_t first = 0; first < list.size(); first += slice.size()) {
        const std::size_t count = std::min(slice.size(), list.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            slice[i] = InFileOrder(list[first + i]);
        }
        if (const FileResult written = WriteFile(handle, slice.data(), count * sizeof(Block));
            !written) {
            return written;
        }
    }
    return FileResult::Done(FileCall::Write);
}

} // namespace

FileResult ReadBlocks(FileAt file, BlockList& list, FileEntry* entry, FileMetadata* metadata,
                      OwnedFile* kept) {
    list.clear();
    FileEntry looked;
    if (const FileResult found = LookupFile(file, looked); !found) {
        return found;
    }
    if (!looked.regular) {
        return FileResult::Failed(FileCall::Lookup, EINVAL);
    }
    if (looked.size > MaxFileSize) {
        return FileResult::Failed(FileCall::Lookup, EFBIG);
    }
    FileResult result = FileResult::Done(FileCall::Open);
    FileEntry opened;
    OwnedFile handle(OpenFile(file, FileAccess::Read, FileDisposition::OpenExisting,
                              CreatePermissions::Default, &result, &opened));
    if (!handle.valid()) {
        return result;
    }
    result = ReadOpenFile(handle.get(), looked, list, opened, metadata);
    if (!result) {
        list.clear();
        return result;
    }
    if (entry != nullptr) {
        *entry = opened;
    }
    if (kept != nullptr) {
        *kept = std::move(handle);
    }
    return result;
}

FileResult WriteBlocks(FileAt file, const BlockList& list, const WriteOptions& options,
                       OwnedFile* kept, FileEntry* opened) {
    FileResult result = FileResult::Done(FileCall::Open);
    OwnedFile handle(OpenFile(file, FileAccess::Write, options.disposition, options.permissions,
                              &result, opened));
    if (!handle.valid()) {
        return result;
    }
    if (options.permissions == CreatePermissions::OwnerOnly) {
        result = MakePrivate(handle.get());
    }
    if (result) {
        result = WriteInFileOrder(handle.get(), list);
    }
    if (result && options.ownerAndModeFrom != nullptr) {
        result = CopyOwnerAndMode(handle.get(), *options.ownerAndModeFrom, options.metadataFrom);
    }
    if (result && options.metadataFrom != nullptr) {
        result = CopyAttributes(handle.get(), *options.metadataFrom);
    }
    if (result && options.flush) {
        result = FlushFile(handle.get());
    }
    if (kept != nullptr) {
        *kept = std::move(handle);
    }
    return result;
}

} // namespace corvane
