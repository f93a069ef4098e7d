#include "transform/block_file.h"

#include <algorithm>
#include <bit>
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

bool ReadOpenFile(FileHandle handle, const FileEntry& looked, BlockList& list, FileEntry& opened,
                  FileMetadata* metadata) {
    if (!InspectFile(handle, opened) || !SameFile(looked, opened)) {
        return false;
    }
    if (metadata != nullptr && !ReadMetadata(handle, *metadata)) {
        return false;
    }
    // The bytes go straight into the list's storage; what the last block does not receive
    // stays zero, which is the fill. A byte after the looked-up size means the file grew
    // meanwhile: it was not read whole.
    const auto size = static_cast<std::size_t>(looked.size);
    list.resize((size + sizeof(Block) - 1) / sizeof(Block));
    if (!ReadFile(handle, list.data(), size) || !AtEndOfFile(handle)) {
        return false;
    }
    for (Block& block : list) {
        block = InFileOrder(block);
    }
    return true;
}

// Blocks go out a slice at a time, turned to file order while the slice is in the cache:
// writing a file never needs a second copy of it in memory.
bool WriteInFileOrder(FileHandle handle, const BlockList& list) {
    constexpr std::size_t SliceBlocks = 8192;
    BlockList slice(std::min(list.size(), SliceBlocks));
    for (std::size_t first = 0; first < list.size(); first += slice.size()) {
        const std::size_t count = std::min(slice.size(), list.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            slice[i] = InFileOrder(list[first + i]);
        }
        if (!WriteFile(handle, slice.data(), count * sizeof(Block))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ReadBlocks(FileAt file, BlockList& list, FileEntry* entry, FileMetadata* metadata,
                OwnedFile* kept) {
    list.clear();
    FileEntry looked;
    if (!LookupFile(file, looked) || !looked.regular || looked.size > MaxFileSize) {
        return false;
    }
    OwnedFile handle(OpenFile(file, FileAccess::Read, FileDisposition::OpenExisting));
    if (!handle.valid()) {
        return false;
    }
    FileEntry opened;
    if (!ReadOpenFile(handle.get(), looked, list, opened, metadata)) {
        list.clear();
        return false;
    }
    if (entry != nullptr) {
        *entry = opened;
    }
    if (kept != nullptr) {
        *kept = std::move(handle);
    }
    return true;
}

bool WriteBlocks(FileAt file, const BlockList& list, const WriteOptions& options, OwnedFile* kept) {
    OwnedFile handle(OpenFile(file, FileAccess::Write, options.disposition, options.permissions));
    if (!handle.valid()) {
        return false;
    }
    bool written = options.permissions != CreatePermissions::OwnerOnly || MakePrivate(handle.get());
    written = written && WriteInFileOrder(handle.get(), list);
    if (written && options.ownerAndModeFrom != nullptr) {
        written = CopyOwnerAndMode(handle.get(), *options.ownerAndModeFrom, options.metadataFrom);
    }
    if (written && options.metadataFrom != nullptr) {
        written = CopyAttributes(handle.get(), *options.metadataFrom);
    }
    if (written && options.flush) {
        written = FlushFile(handle.get());
    }
    if (kept != nullptr) {
        *kept = std::move(handle);
    }
    return written;
}

} // namespace corvane
