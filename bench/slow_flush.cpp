// Loaded into a FUSE driver (LD_PRELOAD) to make the device it serves a slow USB stick:
// every flush of a block device first waits CORVANE_FLUSH_DELAY_MS milliseconds, as a
// dm-delay target's flush delay would on a kernel with device-mapper.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

void DelayIfDevice(int descriptor) {
    const char* delay = std::getenv("CORVANE_FLUSH_DELAY_MS");
    struct stat status = {};
    if (delay == nullptr || ::fstat(descriptor, &status) != 0 || !S_ISBLK(status.st_mode)) {
        return;
    }
    const long milliseconds = std::strtol(delay, nullptr, 10);
    timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

template <typename Call> Call Next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int descriptor) {
    static const auto next = Next<int (*)(int)>("fsync");
    DelayIfDevice(descriptor);
    return next(descriptor);
}

extern "C" int fdatasync(int descriptor) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    DelayIfDevice(descriptor);
    return next(descriptor);
}
