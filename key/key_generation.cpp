#include "key/key_generation.h"

#include "files/random_source.h"

namespace corvane {

bool ProduceKey(CipherKey& key) {
    // The kernel's source, not a generator seeded with the clock: a key must not be
    // guessable from the second in which it was made.
    CipherKey made = 0;
    for (int bit = 1; bit <= 30; ++bit) {
        std::uint32_t word = 0;
        if (!DrawRandomWord(word)) {
            return false;
        }
        if ((word & 1u) != 0) {
            made |= CipherKey{1} << bit;
        }
    }
    made |= CipherKey{1};
    made |= CipherKey{1} << 31;
    key = made;
    return true;
}

} // namespace corvane
