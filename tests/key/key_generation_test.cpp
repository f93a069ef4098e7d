#include "key/key_generation.h"
#include "key/key_text.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace corvane {
namespace {

TEST(KeyGenerationTest, KeysHaveTheirShapeAndEveryDrawnBitVaries) {
    constexpr int Keys = 10000;
    std::array<int, 32> setCount{};
    for (int i = 0; i < Keys; ++i) {
        CipherKey key = 0;
        ASSERT_TRUE(ProduceKey(key));
        ASSERT_EQ(key & 0x80000001u, 0x80000001u) << std::hex << key;
        for (int bit = 0; bit < 32; ++bit) {
            setCount[static_cast<std::size_t>(bit)] += static_cast<int>((key >> bit) & 1u);
        }
        char text[9];
        FormatKeyText(key, text);
        ASSERT_NE(std::string("89ABCDEF").find(text[0]), std::string::npos) << text;
        ASSERT_NE(std::string("13579BDF").find(text[7]), std::string::npos) << text;
    }
    // A fair bit lands within 40 to 60 per cent of 10,000 keys unless something is
    // badly wrong (20 standard deviations of margin).
    for (int bit = 1; bit <= 30; ++bit) {
        const int count = setCount[static_cast<std::size_t>(bit)];
        EXPECT_GT(count, Keys * 4 / 10) << "bit " << bit;
        EXPECT_LT(count, Keys * 6 / 10) << "bit " << bit;
    }
}

TEST(KeyGenerationTest, KeysInARowDiffer) {
    // Keys made within one second must not repeat, as a clock-seeded generator's would.
    std::set<CipherKey> keys;
    CipherKey previous = 0;
    ASSERT_TRUE(ProduceKey(previous));
    for (int i = 0; i < 1000; ++i) {
        CipherKey key = 0;
        ASSERT_TRUE(ProduceKey(key));
        EXPECT_NE(key, previous);
        keys.insert(key);
        previous = key;
    }
    EXPECT_GE(keys.size(), 990u);
}

} // namespace
} // namespace corvane
