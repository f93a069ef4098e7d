#include "key/key_text.h"

namespace corvane {

namespace {

constexpr char DigitCharacters[] = "0123456789ABCDEF";

// The value of an accepted character, or -1 for any other byte (the NUL among them).
int DigitValue(char character) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    return -1;
}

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
        const int value = DigitValue(text[position]);
        if (value < 0) {
            return false;
        }
        key |= static_cast<CipherKey>(value);
    }
    return true;
}

} // namespace corvane
