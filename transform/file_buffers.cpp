#include "transform/file_buffers.h"

#include <cstddef>
#include <utility>

namespace corvane {

BlockList FileBuffers::Take() {
    {
        const MutexLock lock(mutex_);
        if (!free_.empty()) {
            BlockList list = std::move(free_.back());
            free_.pop_back();
            list.clear();
            return list;
        }
        ++made_;
    }
    BlockList list;
    list.reserve(MaxFileSize / sizeof(Block));
    return list;
}

void FileBuffers::GiveBack(BlockList list) {
    const MutexLock lock(mutex_);
    free_.push_back(std::move(list));
}

std::size_t FileBuffers::Made() const {
    const MutexLock lock(mutex_);
    return made_;
}

} // namespace corvane
