// Any bytes as a typed key text: ParseKeyText reads at most eight characters and never
// past a NUL, agrees with an independent reading of the digits, and every accepted text
// comes back from FormatKeyText in capitals.
#include "key/key_text.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The digits the key text takes, looked up as characters: nothing shared with the
// parser's own digit values.
bool IsKeyDigit(char character) {
    return std::string_view("0123456789ABCDEFabcdef").find(character) != std::string_view::npos;
}

unsigned char Capital(unsigned char byte) {
    return byte >= 'a' && byte <= 'f' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::CipherKey;

    // The text the parser may read: up to and including its first NUL, or its first
    // eight bytes when none of them is a NUL. It lies in a heap block of exactly that
    // size, so AddressSanitizer stops any read beyond it.
    std::size_t readable = 0;
    while (readable < size && readable < 8 && data[readable] != 0) {
        ++readable;
    }
    const bool ends_in_nul = readable < 8;
    std::vector<char> text(readable + (ends_in_nul ? 1 : 0), '\0');
    if (readable > 0) {
        std::memcpy(text.data(), data, readable);
    }

    // What the slot held before must not matter.
    CipherKey key = 0;
    if (size >= 12) {
        std::memcpy(&key, data + size - 4, 4);
    }
    const bool accepted = corvane::ParseKeyText(text.data(), key);

    // The leading digits read by the standard library; at the first refused character the
    // parser has shifted them once more.
    std::size_t digits = 0;
    while (digits < readable && IsKeyDigit(text[digits])) {
        ++digits;
    }
    std::uint32_t value = 0;
    if (digits > 0) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value, 16);
        Check(error == std::errc() && end == text.data() + digits);
    }
    const bool all_digits = digits == 8;
    const CipherKey expected = all_digits ? value : static_cast<CipherKey>(value << 4);
    Check(accepted == all_digits);
    Check(key == expected);
    if (!accepted) {
        return 0;
    }

    char formatted[10];
    std::memset(formatted, 0x55, sizeof formatted);
    corvane::FormatKeyText(key, formatted);
    for (std::size_t position = 0; position < 8; ++position) {
        Check(static_cast<unsigned char>(formatted[position]) ==
              Capital(static_cast<unsigned char>(text[position])));
    }
    Check(formatted[8] == '\0');
    Check(formatted[9] == 0x55); // nothing written past the NUL

    CipherKey again = ~key;
    Check(corvane::ParseKeyText(formatted, again));
    Check(again == key);
    return 0;
}
