#include "platform/random_source.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace corvane {

std::uint32_t DrawRandomWord() {
    std::uint32_t word = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&word);
    std::size_t done = 0;
    while (done < sizeof word) {
        const ssize_t got = ::getrandom(bytes + done, sizeof word - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Linux has had getrandom since 3.17; without it there is no key to give.
            std::abort();
        }
        done += static_cast<std::size_t>(got);
    }
    return word;
}

} // namespace corvane
