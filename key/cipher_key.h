// The key and the one program-wide slot that holds it.
#pragma once

#include <cstdint>

namespace corvane {

// Bit i is worth 2 to the power i.
using CipherKey = std::uint32_t;

// Holds a key only while a task needs it: between producing and formatting it, or
// between parsing it and the end of the run.
extern CipherKey KeySlot;

} // namespace corvane
