#include "transform/file_buffers.h"

#include "files/owned_folder.h"
#include "tests/support/batch_runs.h"
#include "transform/file_rewrite.h"

#include <gtest/gtest.h>
#include <utility>

namespace corvane {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr CipherKey Key = 0x5EC0DE17;

TEST(FileBuffers, AListGivenBackIsTakenAgainWithItsStorage) {
    FileBuffers buffers;
    BlockList first = buffers.Take();
    const BlockList second = buffers.Take();
    EXPECT_TRUE(first.empty());
    EXPECT_GE(first.capacity(), MaxFileSize / sizeof(Block));
    EXPECT_NE(first.data(), second.data());
    EXPECT_EQ(buffers.Made(), 2u);

    first.assign(3, 42); // as a file leaves it
    const Block* storage = first.data();
    buffers.GiveBack(std::move(first));
    const BlockList again = buffers.Take();
    EXPECT_EQ(again.data(), storage);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(buffers.Made(), 2u);
}

// One buffer through a file of MaxFileSize and then a small one: both are read and
// transformed in its storage, and the small one's new file holds none of the large
// one's bytes, in its content or its fill.
TEST(FileBuffers, RewritesReadIntoTheBufferTheyAreGiven) {
    ScratchFolder folder;
    const Bytes large = test::Pattern(MaxFileSize, 1);
    const Bytes small = test::Pattern(13, 2);
    WriteBytes(folder / "large", large);
    WriteBytes(folder / "small", small);
    const OwnedFolder opened(OpenFolder(folder.Path().c_str()));
    ASSERT_TRUE(opened.valid());
    FileBuffers buffers;
    BlockList buffer = buffers.Take();
    const Block* storage = buffer.data();
    for (const auto& [name, plain] : {std::pair{"large", &large}, std::pair{"small", &small}}) {
        SCOPED_TRACE(name);
        FileRewrite rewrite = BeginRewrite(opened.get(), Key, name, buffer, ReadOwnerRights());
        ASSERT_FALSE(rewrite.outcome);
        EXPECT_EQ(buffer.data(), storage);
        EXPECT_EQ(buffer.size(), (plain->size() + 7) / 8);
        EXPECT_EQ(ReadBytes(folder / TemporaryName(name)), test::Transformed(*plain, Key));
        AbandonRewrite(rewrite, FileOutcome::WriteFailure);
    }
}

} // namespace
} // namespace corvane
