// Flushes of several files made at once. Where each file needs a flush of its own (a file
// system whose one flush does not cover the others' writes), a device that is handed
// flushes together serves them as one, where flushes made one after the other each wait
// for the last: the flushes of a group are in flight together.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

// At most this many flushes of one group at once: a group holds up to MaxGroupFiles new
// files, and an original beside each on some file systems.
constexpr std::size_t MaxFlushesInFlight = 32;

// Calls `flush(i)` for every i below `count`, up to MaxFlushesInFlight at once, each on a
// thread of its own (the calling thread takes one); returns once every call has returned.
// The calls must be independent of each other: each reads its own file, and writes only
// its own result.
void FlushInFlight(std::size_t count, const std::function<void(std::size_t)>& flush);

} // namespace corvane
