// Producing new keys.
#pragma once

#include "key/cipher_key.h"

namespace corvane {

// A new random key with bits 0 and 31 set and bits 1 to 30 drawn one by one.
CipherKey ProduceKey();

} // namespace corvane
