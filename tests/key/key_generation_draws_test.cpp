// ProduceKey over a scripted random source. This executable defines DrawRandomWord
// itself, so the linker takes it in place of the kernel source's.
#include "files/random_source.h"
#include "key/key_generation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvane {

namespace {
std::vector<std::uint32_t> Script;
std::size_t Drawn = 0;
std::size_t FailAt = SIZE_MAX; // the draw, counting from 0, that the source refuses
} // namespace

bool DrawRandomWord(std::uint32_t& word) {
    if (Drawn == FailAt) {
        ++Drawn;
        return false;
    }
    if (Drawn >= Script.size()) {
        ADD_FAILURE() << "more draws than the script holds";
        return false;
    }
    word = Script[Drawn++];
    return true;
}

namespace {

CipherKey ProduceFrom(std::vector<std::uint32_t> script) {
    Script = std::move(script);
    Drawn = 0;
    FailAt = SIZE_MAX;
    CipherKey key = 0;
    EXPECT_TRUE(ProduceKey(key));
    return key;
}

TEST(KeyGenerationDrawsTest, AllEvenAndAllOddDraws) {
    EXPECT_EQ(ProduceFrom(std::vector<std::uint32_t>(30, 0xFFFFFFFE)), 0x80000001u);
    EXPECT_EQ(Drawn, 30u);
    EXPECT_EQ(ProduceFrom(std::vector<std::uint32_t>(30, 1)), 0xFFFFFFFFu);
    EXPECT_EQ(Drawn, 30u);
}

TEST(KeyGenerationDrawsTest, DrawNDecidesBitNByItsParityAlone) {
    for (unsigned n = 1; n <= 30; ++n) {
        // Even draws carry other bits, so only their lowest bit may count.
        std::vector<std::uint32_t> script(30, 0xAAAAAAAA);
        script[n - 1] = 0x55555555;
        EXPECT_EQ(ProduceFrom(script), 0x80000001u | (1u << n)) << "draw " << n;
        EXPECT_EQ(Drawn, 30u) << "draw " << n;
    }
}

TEST(KeyGenerationDrawsTest, AFailedDrawGivesNoKeyAndStopsTheDraws) {
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{29}}) {
        Script = std::vector<std::uint32_t>(30, 1);
        Drawn = 0;
        FailAt = failAt;
        CipherKey key = 0x12345678;
        EXPECT_FALSE(ProduceKey(key)) << "draw " << failAt;
        EXPECT_EQ(key, 0x12345678u) << "draw " << failAt;
        EXPECT_EQ(Drawn, failAt + 1) << "draw " << failAt;
    }
}

} // namespace
} // namespace corvane
