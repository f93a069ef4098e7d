/*
 * The copying overload hands its copy to the in-place one, so both share a single loop.
 */
#include "transform/block_transform.h"

#include <utility>

namespace corvane {

void TransformBlock(const Block& input, Block& output, CipherKey key) {
    output = input ^ KeyMask(key);
}

BlockList TransformBlocks(const BlockList& input, CipherKey key) {
    return TransformBlocks(BlockList(input), key);
}

BlockList TransformBlocks(BlockList&& blocks, CipherKey key) {
    for (Block& block : blocks) {
        // Input and output may be the same block: the value is read before it is stored.
        TransformBlock(block, block, key);
    }
    return std::move(blocks);
}

} // namespace corvane
