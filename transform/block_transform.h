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

void TransformBlock(const Block& input, Block& output, CipherKey key);

// A new list of the same length, block i the transform of input block i; the input stays
// as it was.
BlockList TransformBlocks(const BlockList& input, CipherKey key);

// The same for a list its owner gives up: the blocks are transformed where they lie, so
// a file never needs a second list.
BlockList TransformBlocks(BlockList&& blocks, CipherKey key);

} // namespace corvane
