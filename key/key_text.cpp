#include "key/key_text.h"

#include "base/hex_digit.h"

namespace corvane {

namespace {

constexpr char DigitCharacters[] = "0123456789ABCDEF";

} // namespace

void FormatKeyText(CipherKey key, char* text) {
    for (int position = 0; position < 8; ++position) {
        const int shift = 28 - 4 * position;
        text[position] = DigitCharacters[(key >> shift) & 0xFu];
    }
    text[8] = '\0';
}

bool ParseKeyText(const char* text, CipherKey& key) {
    key = 0;
    for (int position = 0; position < 8; ++position) {
        key <<= 4;
        // Stops at the first refused character, so nothing after a NUL is read.
        const int value = HexDigitValue(text[position]);
        if (value < 0) {
            return false;
        }
        key |= static_cast<CipherKey>(value);
    }
    return true;
}

} // namespace corvane
