// The value of a hexadecimal digit, as the key text and escaped file URIs read it.
#pragma once

namespace corvane {

// 0 to 15 for 0-9, A-F and a-f; -1 for any other byte (the NUL among them).
constexpr int HexDigitValue(char character) {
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

} // namespace corvane
