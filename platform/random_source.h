// The operating system's random source.
#pragma once

#include <cstdint>

namespace corvane {

// 32 bits from the kernel's random source (getrandom), waiting for it to be seeded.
std::uint32_t DrawRandomWord();

} // namespace corvane
