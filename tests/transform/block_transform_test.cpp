#include "transform/block_transform.h"

#include "tests/support/batch_runs.h"

#include <gtest/gtest.h>
#include <utility>

namespace corvane {
namespace {

// The keys with the top bit set catch a signed widening, which would turn the upper half for
// 0x80000001 into 0xFFFFFFFF.
TEST(BlockTransform, MaskIsTheKeyTwice) {
    EXPECT_EQ(KeyMask(0), 0u);
    EXPECT_EQ(KeyMask(0x12345678), 0x1234567812345678u);
    EXPECT_EQ(KeyMask(0x80000001), 0x8000000180000001u);
    EXPECT_EQ(KeyMask(0xFFFFFFFF), 0xFFFFFFFFFFFFFFFFu);
}

TEST(BlockTransform, TransformsOneBlock) {
    struct BlockCase {
        Block input;
        CipherKey key;
        Block output;
    };
    const std::vector<BlockCase> cases = {
        {0x0123456789ABCDEF, 0, 0x0123456789ABCDEF},
        {0, 0xA1B2C3D4, 0xA1B2C3D4A1B2C3D4},
        {~Block{0}, 0xA1B2C3D4, ~Block{0xA1B2C3D4A1B2C3D4}},
        {0x0123456789ABCDEF, 0xFFFFFFFF, 0xFEDCBA9876543210},
        {0x1111111122222222, 0x00000001, 0x1111111022222223},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransformBlocks(BlockList{c.input}, c.key), BlockList{c.output})
            << std::hex << c.input << " key " << c.key;
    }
}

TEST(BlockTransform, ListsKeepLengthAndOrderAndComeBackWithTheSameKey) {
    EXPECT_TRUE(TransformBlocks({}, 0xDEADBEEF).empty());

    BlockList input;
    for (Block i = 0; i < 1001; ++i) {
        input.push_back(i * 0x9E3779B97F4A7C15u);
    }
    for (const CipherKey key : {CipherKey{0}, CipherKey{1}, CipherKey{0x80000001},
                                CipherKey{0xA1B2C3D4}, CipherKey{0xFFFFFFFF}}) {
        SCOPED_TRACE(key);
        const BlockList once = TransformBlocks(BlockList(input), key);
        ASSERT_EQ(once.size(), input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_EQ(once[i], input[i] ^ KeyMask(key)) << i;
        }
        EXPECT_EQ(TransformBlocks(BlockList(once), key), input);

        // A list given up is transformed where it lies, to the same result.
        BlockList given = input;
        const Block* storage = given.data();
        const BlockList inPlace = TransformBlocks(std::move(given), key);
        EXPECT_EQ(inPlace, once);
        EXPECT_EQ(inPlace.data(), storage) << "no second list";
    }
}

// The blocks go through in runs of a fixed count and the rest one at a time: every
// length up to four runs and past, with no run, whole runs only, and runs and a rest.
TEST(BlockTransform, EveryLengthAroundTheRunsOfBlocks) {
    const CipherKey key = 0xA1B2C3D4;
    for (std::size_t count = 0; count <= 33; ++count) {
        BlockList input;
        for (Block i = 0; i < count; ++i) {
            input.push_back((i + 1) * 0x9E3779B97F4A7C15u);
        }
        const BlockList once = TransformBlocks(BlockList(input), key);
        ASSERT_EQ(once.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(once[i], input[i] ^ KeyMask(key)) << "block " << i << " of " << count;
        }
    }
}

// Read, transform and write back as the batch run does: byte j is combined with key
// byte j mod 4, and the fill becomes the key bytes themselves.
TEST(BlockTransform, EncryptedFileFollowsTheByteRule) {
    test::ScratchFolder folder;
    const CipherKey key = 0xA1B2C3D4;
    test::WriteBytes(folder / "five", {0x10, 0x20, 0x30, 0x40, 0x50});
    BlockList list;
    ASSERT_TRUE(ReadBlocks((folder / "five").c_str(), list));
    ASSERT_TRUE(WriteBlocks((folder / "five").c_str(), TransformBlocks(std::move(list), key)));
    const test::Bytes expected = {0x10 ^ 0xA1, 0x20 ^ 0xB2, 0x30 ^ 0xC3, 0x40 ^ 0xD4,
                                  0x50 ^ 0xA1, 0xB2,        0xC3,        0xD4};
    EXPECT_EQ(test::ReadBytes(folder / "five"), expected);

    const test::Bytes plain = test::Pattern(1000 * 8 + 3);
    test::WriteBytes(folder / "long", plain);
    ASSERT_TRUE(ReadBlocks((folder / "long").c_str(), list));
    ASSERT_TRUE(WriteBlocks((folder / "long").c_str(), TransformBlocks(std::move(list), key)));
    EXPECT_EQ(test::ReadBytes(folder / "long"), test::Transformed(plain, key));
}

} // namespace
} // namespace corvane
