/*
 * Works on the soft RLIMIT_NOFILE: one function lifts it to the hard limit, the other subtracts
 * the entries of /proc/self/fd from it, so a raise made earlier shows in the later count.
 */
#include "files/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

namespace corvane {

bool RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::size_t SpareDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    DIR* open = ::opendir("/proc/self/fd");
    if (open == nullptr) {
        return 0;
    }
    // The listing's own descriptor is among those it lists, and is closed after.
    std::size_t used = 0;
    while (const dirent* entry = ::readdir(open)) {
        if (entry->d_name[0] != '.') {
            ++used;
        }
    }
    ::closedir(open);
    const std::size_t soft =
        limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : limit.rlim_cur;
    // With a soft limit of 1024 and 11 entries counted, 1014 are spare; at or over the limit the
    // answer is 0, not a wrapped unsigned value.
    return used - 1 < soft ? soft - (used - 1) : 0;
}

} // namespace corvane
