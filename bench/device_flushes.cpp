#include "bench/device_flushes.h"

#include <cstdint>
#include <fstream>

namespace corvane {

std::optional<std::uint64_t> DeviceFlushes(const std::string& device) {
    // The 16th field: flush requests completed (Documentation/block/stat.rst).
    constexpr int FlushField = 16;
    std::ifstream stat("/sys/block/" + device + "/stat");
    std::uint64_t value = 0;
    for (int field = 1; field <= FlushField; ++field) {
        if (!(stat >> value)) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace corvane
