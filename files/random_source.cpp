#include "files/random_source.h"

#include <cerrno>
#include <sys/random.h>

namespace corvane {

bool DrawRandomWord(std::uint32_t& word) {
    std::uint32_t drawn = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&drawn);
    std::size_t done = 0;
    while (done < sizeof drawn) {
        const ssize_t got = ::getrandom(bytes + done, sizeof drawn - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    word = drawn;
    return true;
}

} // namespace corvane
