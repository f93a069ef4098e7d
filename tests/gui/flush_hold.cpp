// Preloaded into the program by the accessibility walk: each flush of a file in the folder
// FLUSH_HOLD_FOLDER names waits while the file FLUSH_HOLD_GATE names exists. A run over
// that folder is then surely still going on while the walk acts, however fast the disk.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool InHeldFolder(int descriptor, const char* folder) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    const std::size_t prefix = std::strlen(folder);
    return std::strncmp(path, folder, prefix) == 0 && (path[prefix] == '\0' || path[prefix] == '/');
}

void WaitAtGate(int descriptor) {
    static const char* const gate = Setting("FLUSH_HOLD_GATE");
    static const char* const folder = Setting("FLUSH_HOLD_FOLDER");
    if (gate == nullptr || folder == nullptr || ::access(gate, F_OK) != 0 ||
        !InHeldFolder(descriptor, folder)) {
        return;
    }
    const timespec pause{0, 5'000'000};
    while (::access(gate, F_OK) == 0) {
        ::nanosleep(&pause, nullptr);
    }
}

using Flush = int (*)(int);

Flush Next(const char* name) {
    return reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int descriptor) {
    static const Flush next = Next("fsync");
    WaitAtGate(descriptor);
    return next(descriptor);
}

int fdatasync(int descriptor) {
    static const Flush next = Next("fdatasync");
    WaitAtGate(descriptor);
    return next(descriptor);
}

int syncfs(int descriptor) noexcept {
    static const Flush next = Next("syncfs");
    WaitAtGate(descriptor);
    return next(descriptor);
}

} // extern "C"
