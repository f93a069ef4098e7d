// ProduceKey over a scripted random source. This executable defines DrawRandomWord
// itself, so the linker takes it in place of the kernel source's.
#include "key/key_generation.h"
#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvane {

namespace {
std::vector<std::uint32_t> Script;
std::size_t Drawn = 0;
} // namespace

std::uint32_t DrawRandomWord() {
    if (Drawn >= Script.size()) {
        ADD_FAILURE() << "more draws than the script holds";
        return 0;
    }
    return Script[Drawn++];
}

namespace {

CipherKey ProduceFrom(std::vector<std::uint32_t> script) {
    Script = std::move(script);
    Drawn = 0;
    return ProduceKey();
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

} // namespace
} // namespace corvane
