// The operating system's random source.
#pragma once

#include <cstdint>

namespace corvane {

// 32 bits from the kernel's random source (getrandom), waiting for it to be seeded.
// False when the source cannot give them (a kernel or a sandbox without getrandom).
bool DrawRandomWord(std::uint32_t& word);

} // namespace corvane
