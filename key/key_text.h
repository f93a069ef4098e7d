// The key's text: eight hexadecimal digits, most significant first.
#pragma once

#include "key/cipher_key.h"

namespace corvane {

// Writes the eight capital-letter digits of `key` and a NUL into text[0..8].
void FormatKeyText(CipherKey key, char* text);

// Reads at most the first eight characters of `text` (0-9, A-F, a-f) into `key`. False at
// the first refused character, leaving the value of the characters before it shifted
// left by four bits.
bool ParseKeyText(const char* text, CipherKey& key);

} // namespace corvane
