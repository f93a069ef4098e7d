#include "transform/block_transform.h"

#include <cstddef>
#include <span>
#include <utility>

namespace corvane {

namespace {

// GCC at -O2 vectorises a loop only where the vector code replaces the whole of it, so a
// loop over any count of blocks stays one block a step (0.6 of memcpy). A loop over a
// fixed count, a multiple of every vector width, is vectorised: the blocks go through in
// such runs, and the few after the last run one at a time.
constexpr std::size_t RunBlocks = 8;

} // namespace

BlockList TransformBlocks(BlockList&& blocks, CipherKey key) {
    const Block mask = KeyMask(key);
    std::span<Block> rest(blocks);
    for (; rest.size() >= RunBlocks; rest = rest.subspan(RunBlocks)) {
        for (Block& block : rest.first<RunBlocks>()) {
            block ^= mask;
        }
    }
    for (Block& block : rest) {
        block ^= mask;
    }
    return std::move(blocks);
}

} // namespace corvane
