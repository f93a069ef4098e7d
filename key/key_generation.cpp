#include "key/key_generation.h"

#include "platform/random_source.h"

namespace corvane {

CipherKey ProduceKey() {
    // The kernel's source, not a generator seeded with the clock: a key must not be
    // guessable from the second in which it was made.
    CipherKey key = 0;
    for (int bit = 1; bit <= 30; ++bit) {
        if ((DrawRandomWord() & 1u) != 0) {
            key |= CipherKey{1} << bit;
        }
    }
    key |= CipherKey{1};
    key |= CipherKey{1} << 31;
    return key;
}

} // namespace corvane
