// The lists a run reads its files into, kept for the next file.
#pragma once

#include "base/mutex.h"
#include "transform/block_file.h"

#include <cstddef>
#include <vector>

namespace corvane {

// A list is taken for each file begun and given back once its temporary file is written,
// and the next file begun takes it again: a run holds no more lists than it begins files
// at once (one a worker), each allocated once, with room for MaxFileSize. Freed after
// each file, the lists went back to a heap that kept the memory, scattered among smaller
// allocations, so that a run of large files could peak at half as much again as the
// content in flight. Any thread may take and give back.
class FileBuffers {
public:
    // A list given back before, or a new one; empty either way.
    BlockList Take();
    void GiveBack(BlockList list);

    // Lists made so far.
    std::size_t Made() const;

private:
    mutable Mutex mutex_;
    std::vector<BlockList> free_ GUARDED_BY(mutex_);
    std::size_t made_ GUARDED_BY(mutex_) = 0;
};

} // namespace corvane
