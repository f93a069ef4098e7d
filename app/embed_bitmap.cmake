# Writes the bytes of a file into a C++ source: cmake -DINPUT=... -DOUTPUT=... -P this
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
                     bytes "${bytes}")
file(
    WRITE "${OUTPUT}.new"
    "// Generated from about_bitmap.bmp at build time; do not edit.
#include \"app/about_bitmap.h\"

namespace corvane {

namespace {

constexpr unsigned char Bytes[] = {
    ${bytes}
};

} // namespace

std::span<const unsigned char> AboutBitmapBytes() { return Bytes; }

} // namespace corvane
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
