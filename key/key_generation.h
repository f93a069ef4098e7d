// Producing new keys.
#pragma once

#include "key/cipher_key.h"

namespace corvane {

// A new random key with bits 0 and 31 set and bits 1 to 30 drawn one by one. False,
// leaving `key` as it was, when the random source fails.
bool ProduceKey(CipherKey& key);

} // namespace corvane
