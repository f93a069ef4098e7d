// How many files the process may have open at once, and how many of them are free.
#pragma once

#include <cstddef>

namespace corvane {

// Raises the soft limit on open descriptors to the hard limit, as programs that keep many
// files open do; called once, as the program starts. False when it could not be raised.
bool RaiseDescriptorLimit();

// How many more descriptors the process could open now: the soft limit less those open.
// Another thread may open or close some meanwhile, so this is an estimate; 0 when it
// cannot be told.
std::size_t SpareDescriptors();

} // namespace corvane
