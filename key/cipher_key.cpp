#include "key/cipher_key.h"

namespace corvane {

CipherKey KeySlot = 0;

} // namespace corvane
