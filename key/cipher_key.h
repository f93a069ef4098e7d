// The key the files are transformed with.
#pragma once

#include <cstdint>

namespace corvane {

// Bit i is worth 2 to the power i.
using CipherKey = std::uint32_t;

} // namespace corvane
