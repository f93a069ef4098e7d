# Writes the bytes of a file into a C++ source, returned by the function FUNCTION:
#   cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P this
get_filename_component(input_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
                     bytes "${bytes}")
file(
    WRITE "${OUTPUT}.new"
    "// Generated from ${input_name} at build time; do not edit.
#include \"app/about_bitmap.h\"

namespace corvane {

namespace {

constexpr unsigned char Bytes[] = {
    ${bytes}
};

} // namespace

std::span<const unsigned char> ${FUNCTION}() { return Bytes; }

} // namespace corvane
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
