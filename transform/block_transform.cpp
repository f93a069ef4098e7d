#include "transform/block_transform.h"

#include <utility>

namespace corvane {

BlockList TransformBlocks(BlockList&& blocks, CipherKey key) {
    const Block mask = KeyMask(key);
    for (Block& block : blocks) {
        block ^= mask;
    }
    return std::move(blocks);
}

} // namespace corvane
