// The flushes a block device has completed, from the kernel's statistics: counted around
// a run, they are its firm figure where times are noisy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The device's count of completed flush requests, from /sys/block/<device>/stat; none when
// the device or the field is missing (kernels before 5.5 have no flush fields).
std::optional<std::uint64_t> DeviceFlushes(const std::string& device);

} // namespace corvane
