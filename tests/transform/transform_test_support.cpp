#include "tests/transform/transform_test_support.h"


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace corvane::test {

ScratchFolder::ScratchFolder() {
    char pattern[] = "/tmp/corvane-transform-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        ADD_FAILURE() << "no scratch folder";
        return;
    }
    path = made;
}

ScratchFolder::~ScratchFolder() {
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::optional<Bytes> ReadBytes(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

Bytes Transformed(const Bytes& plain, CipherKey key) {
    Bytes result = plain;
    result.resize((plain.size() + 7) / 8 * 8, 0);
    for (std::size_t j = 0; j < result.size(); ++j) {
        const auto keyByte = static_cast<unsigned char>(key >> (24 - 8 * (j % 4)));
        result[j] = static_cast<unsigned char>(result[j] ^ keyByte);
    }
    return result;
}

} // namespace corvane::test
