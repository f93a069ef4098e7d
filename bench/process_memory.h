// What the bench process holds in memory, from the kernel's account of it.
#pragma once

#include <string>

namespace corvane {

// A field of /proc/self/status in KiB: "VmRSS:" resident now, "VmHWM:" the peak; 0 where
// it cannot be read.
long StatusKiB(const std::string& field);

} // namespace corvane
