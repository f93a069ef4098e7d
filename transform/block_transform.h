// The cipher: every block XOR the key doubled to 64 bits. The same operation encrypts
// and decrypts.
#pragma once

#include "key/cipher_key.h"
#include "transform/block_file.h"

namespace corvane {

// The key in bits 63 to 32 and again in bits 31 to 0.
constexpr Block KeyMask(CipherKey key) {
    return (static_cast<Block>(key) << 32) | static_cast<Block>(key);
}

// The list its owner gives up, block i now the transform of block i: the blocks are
// transformed where they lie, so a file never needs a second list.
BlockList TransformBlocks(BlockList&& blocks, CipherKey key);

} // namespace corvane
